// "レンズブラー": the kernel figure's alpha (t1, kernel x kernel, rows upwards in the window) weighing
// a window of the image. LENS_MODE 0 loads texels with transparent black outside, 1 clamps them into
// the image, 2 samples a reduced image filtered through s0 in normalised coordinates.
#include "../FilterTexel.hlsli"

Texture2D kernelFigure : register(t1);
SamplerState sampler0 : register(s0);
cbuffer constant0 : register(b0) {
    float2 offset;
    float2 step;
    float2 ratio;
    int sampleNum;
};

float4 main(float4 position : SV_Position) : SV_Target {
    int n = clamp(sampleNum, 1, 80);
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 last = int2(int(w) - 1, int(h) - 1);
    // The window's bottom-left texel (loads) or sample position (filtered).
    float2 corner = LENS_MODE == 2 ? position.xy * ratio + offset : position.xy + offset;
    int2 origin = int2(floor(clamp(corner, -1.0e8, 1.0e8)));
    float4 sum = float4(0, 0, 0, 0);
    float total = 0;
    for (int j = 0; j < n; ++j) {
        int y = origin.y - 1 - j;
        float rowInside = y >= 0 && y <= last.y ? 1.0 : 0.0;
        for (int i = 0; i < n; ++i) {
            float weight = kernelFigure.Load(int3(i, j, 0)).a;
            total += weight;
            // The kernel is the same for every pixel: its empty texels load nothing anywhere.
            if (weight <= 0)
                continue;
            float4 texel;
            if (LENS_MODE == 2) {
                texel = texture0.SampleLevel(sampler0, corner + float2(i, -(j + 1)) * step, 0);
            } else {
                int2 at = int2(origin.x + i, y);
                texel = texture0.Load(int3(clamp(at, int2(0, 0), last), 0));
                if (LENS_MODE == 0)
                    texel *= at.x >= 0 && at.x <= last.x ? rowInside : 0.0;
            }
            sum += weight * texel;
        }
    }
    return total > 0 ? sum / total : float4(0, 0, 0, 0);
}
