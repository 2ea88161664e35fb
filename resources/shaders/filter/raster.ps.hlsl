// "ラスター": each row (RASTER_MODE 0 and 2) or column (1 and 3) shifted along a wave; a pixel averages
// the input between the shifts of its two neighbouring rows. Modes 2 and 3 weigh the wave by the
// noise texture (t1) in three bases and three octaves.
#include "../FilterTexel.hlsli"

#if RASTER_MODE >= 2
Texture2D noise : register(t1);
#endif
cbuffer constant0 : register(b0) {
    int type;
    int offset;
    float length;
    float cycle;
    float PI2divideRange;
    float divideRange;
};

float shift(float y) {
#if RASTER_MODE >= 2
    float bases[3] = {y + cycle, y + cycle * 0.5, y + cycle * 0.25};
    int starts[3] = {1, 7, 13};
    float weights[3] = {16.0 / 49.0, 8.0 / 49.0, 4.0 / 49.0};
    float sum = 0.0;
    for (int j = 0; j < 3; ++j) {
        float m = 1.0;
        for (int o = 0; o < 3; ++o) {
            float a = m * bases[j];
            // The texture tiles: a negative whole part wraps like a positive one.
            int k = ((int(a * divideRange) + starts[j] + o) % 256 + 256) % 256;
            int2 at = j == 0 ? int2(k, 1 + o) : (j == 1 ? int2(7 + o, k) : int2(k, k));
            sum += noise.Load(int3(at, 0)).r * sin(a * PI2divideRange) * weights[j] / m;
            m *= 2.0;
        }
    }
    return sum;
#else
    return sin((y + cycle) * PI2divideRange);
#endif
}

float4 main(float4 position : SV_Position) : SV_Target {
    int2 p = int2(position.xy);
    uint tw, th;
    texture0.GetDimensions(tw, th);
    int2 size = int2(tw, th);
#if RASTER_MODE == 1 || RASTER_MODE == 3
    p = p.yx;
    size = size.yx;
#endif
    int l = int(length);
    int x0 = p.x + offset - l;
    float before = shift(float(p.y - 1)), after = shift(float(p.y + 1));
    int lo = int(min(before, after) * length + 0.5);
    int hi = int(max(before, after) * length + 0.5);
    // Texels outside are transparent and add nothing: the span is cut to the texture (a row outside
    // leaves it empty) and the loop loads without a test of its own. The sum is the same to the bit.
    int first = max(x0 + lo, 0);
    int last = uint(p.y) < uint(size.y) ? min(x0 + hi, size.x - 1) : first - 1;
    float4 sum = float4(0, 0, 0, 0);
    for (int x = first; x <= last; ++x) {
#if RASTER_MODE == 1 || RASTER_MODE == 3
        sum += texture0.Load(int3(p.y, x, 0));
#else
        sum += texture0.Load(int3(x, p.y, 0));
#endif
    }
    return sum / float(hi - lo + 1);
}
