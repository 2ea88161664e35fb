// "レンズブラー" loading texels, as lensBlur's LENS_MODE 0 (transparent outside) and 1 (clamped),
// for eight neighbouring pixels of a row at once: they share every kernel load, and each row of the
// window slides one texel further per kernel column, so a pixel costs a quarter of a load per weight.
#include "../FilterTexel.hlsli"

Texture2D kernelFigure : register(t1);
RWTexture2D<float4> target : register(u0);
cbuffer constant0 : register(b0) {
    float2 offset;
    float2 step;
    float2 ratio;
    int sampleNum;
};

#define RUN 8

[numthreads(16, 4, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint targetWidth, targetHeight;
    target.GetDimensions(targetWidth, targetHeight);
    int x0 = int(id.x) * RUN;
    int y = int(id.y);
    if (x0 >= int(targetWidth) || y >= int(targetHeight))
        return;
    int n = clamp(sampleNum, 1, 80);
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 last = int2(int(w) - 1, int(h) - 1);
    // The window of pixel x0 + t starts t texels right of pixel x0's.
    int2 origin = int2(floor(clamp(float2(x0, y) + 0.5 + offset, -1.0e8, 1.0e8)));
    float4 sum[RUN];
    [unroll] for (int t = 0; t < RUN; ++t)
        sum[t] = float4(0, 0, 0, 0);
    float total = 0;
    for (int j = 0; j < n; ++j) {
        int row = origin.y - 1 - j;
        float rowInside = LENS_MODE == 1 || (row >= 0 && row <= last.y) ? 1.0 : 0.0;
        row = clamp(row, 0, last.y);
        // The texels of columns i .. i + RUN - 1 of the window's row.
        float4 texel[RUN];
        [unroll] for (int t = 0; t < RUN - 1; ++t) {
            int column = origin.x + t;
            float inside = LENS_MODE == 1 || (column >= 0 && column <= last.x) ? rowInside : 0.0;
            texel[t + 1] = texture0.Load(int3(clamp(column, 0, last.x), row, 0)) * inside;
        }
        for (int i = 0; i < n; ++i) {
            [unroll] for (int t = 0; t < RUN - 1; ++t)
                texel[t] = texel[t + 1];
            int column = origin.x + i + RUN - 1;
            float inside = LENS_MODE == 1 || (column >= 0 && column <= last.x) ? rowInside : 0.0;
            texel[RUN - 1] = texture0.Load(int3(clamp(column, 0, last.x), row, 0)) * inside;
            float weight = kernelFigure.Load(int3(i, j, 0)).a;
            total += weight;
            [unroll] for (int t = 0; t < RUN; ++t)
                sum[t] += weight * texel[t];
        }
    }
    [unroll] for (int t = 0; t < RUN; ++t)
        if (x0 + t < int(targetWidth))
            target[int2(x0 + t, y)] = total > 0 ? sum[t] / total : float4(0, 0, 0, 0);
}
