// The bright parts of a picture, weighted by how far their luma passes the threshold.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    float threshold;
    float ratio;
    float limit;
};

float4 main(float4 position : SV_Position) : SV_Target {
    float4 s = texture0.Load(int3(position.xy, 0));
    float w = max(dot(s.rgb, float3(0.299, 0.587, 0.114)) - threshold, 0.0) * ratio;
    return float4(min(w * s.rgb, limit), min(w, 1.0));
}
