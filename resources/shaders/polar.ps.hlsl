// "極座標変換": the image wrapped around (rsize, rsize), its rows becoming rings; where a ring
// stretches a texel by more than about one pixel, several samples along it are averaged.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float rsize;
    float offset;
    float pix;
    float pia;
    float pio;
    float kx;
    float ky;
    float centre;
};

float4 main(float4 position : SV_Position) : SV_Target {
    uint w, h;
    texture0.GetDimensions(w, h);
    if (w == 0 || h == 0)
        return float4(0, 0, 0, 0);
    float2 size = float2(w, h);
    // The square's middle: rsize, less what a crop of a very large square takes off each side.
    float2 q = position.xy - float2(centre, centre);
    float rad = length(q);
    float theta = rad > 0 ? atan2(q.y, q.x) : 0.0;
    float u = (pix + pia * (rsize - rad) - theta) * kx;
    u = u - size.x * floor(u / size.x);
    float v = rad * ky - offset;
    float s = kx / max(rad, 1.0) * 1.41421 + pio;
    // Where a texel stretches little, one sample; else 2 rows of m. One flat loop takes both, so the
    // single sample costs no more than itself and the loop's length is one number per pixel.
    bool single = abs(s) < 1.05;
    int m = single ? 1 : int(min(abs(s) * 0.5 + 1.5, 16.0));
    int count = single ? 1 : 2 * m;
    float rowStep = single ? 0.0 : 0.5;
    float4 sum = float4(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        int row = i >= m ? 1 : 0;
        int j = i - row * m;
        float sv = v + (float(row) - 0.5) * rowStep;
        float su = u + s * ((float(j) + 0.5) / float(m) - 0.5);
        sum += texture0.Sample(sampler0, float2(su, sv) / size);
    }
    return sum / float(count);
}
