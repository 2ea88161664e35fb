// "音声波形表示": one row of texels drawn as res.x columns by res.y rows of cells. WAVE_MODE 0 draws
// samples as a line (rows from the top, silence on the middle row), 1 spectrum bars from the bottom,
// 2 spectrum bars mirrored about the middle line. `pad` is the filled half-size of a cell (0.5 fills
// it), `count` the texels that count: every load stays inside them.
Texture2D<float> texture0 : register(t0);

cbuffer constant0 : register(b0) {
    float4 color;
    int2 size;
    int2 res;
    float2 pad;
    float vol;
    int count;
};

float texel(int k) {
    return texture0.Load(int3(clamp(k, 0, max(count - 1, 0)), 0, 0));
}

int waveLevel(int k) {
    return int(trunc((texel(k) * vol + 0.5) * float(res.y)));
}

// 1 when row r lies on the span joining levels a and b, one row past the higher so that steps join.
float onSpan(int r, int a, int b) {
    return ((a <= r && r <= b + 1) || (b <= r && r <= a + 1)) ? 1.0 : 0.0;
}

float4 main(float4 position : SV_Position) : SV_Target {
    float2 p = position.xy;
    float y = p.y;
    if (WAVE_MODE == 1)
        y = float(size.y) - p.y;
    else if (WAVE_MODE == 2)
        y = abs(float(size.y) - 2.0 * p.y);
    float2 cell = float2(res) * float2(p.x, y) / float2(size);
    int j = int(floor(cell.x));
    int r = int(floor(cell.y));
    float2 inside = cell - floor(cell) - 0.5;
    if (abs(inside.x) > pad.x || abs(inside.y) > pad.y)
        return float4(0, 0, 0, 0);
    if (WAVE_MODE != 0) {
        int level = int(trunc(texel(j) * vol * float(res.y)));
        bool on = WAVE_MODE == 1 ? r < level : r <= level;
        return on ? color : float4(0, 0, 0, 0);
    }
    int l0 = waveLevel(j - 1);
    int l1 = waveLevel(j);
    int l2 = waveLevel(j + 1);
    int l3 = waveLevel(j + 2);
    float coverage = onSpan(r, l1, l2);
    // Towards a neighbouring column the line to it fades out over the cell's half on that side.
    float left = onSpan(r, l0, l1) * saturate(-2.0 * inside.x);
    float right = onSpan(r, l2, l3) * saturate(2.0 * inside.x);
    return color * max(coverage, max(left, right));
}
