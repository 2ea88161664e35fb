// The texel at the pixel position, unchanged; the target's format converts.
Texture2D texture0 : register(t0);

float4 main(float4 position : SV_Position) : SV_Target {
    return texture0.Load(int3(position.xy, 0));
}
