// "ライト": one box sum of t0 along an axis, tested against the input's size. LIGHT_PASS 0 sums all
// channels along x over x - 2r .. x; 1 the alpha along y over y - 2r .. y, as the light's colour; 2 all
// channels along x over x - r .. x + r; 3 the alpha along y over y - r .. y + r, as the colour; 4 the
// same of 1 - alpha (outside reads 1).
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    float4 color;
    int range;
    float divive;
};

static const bool kVertical = LIGHT_PASS == 1 || LIGHT_PASS >= 3;
static const bool kOneSided = LIGHT_PASS <= 1;
static const bool kColour = LIGHT_PASS == 1 || LIGHT_PASS >= 3;

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    uint w, h;
    texture0.GetDimensions(w, h);
    int2 axis = kVertical ? int2(0, 1) : int2(1, 0);
    int along = kVertical ? at.y : at.x;
    int extent = kVertical ? int(h) : int(w);
    int across = kVertical ? at.x : at.y;
    int acrossExtent = kVertical ? int(w) : int(h);
    int lo = kOneSided ? along - 2 * range : along - range;
    int hi = kOneSided ? along : along + range;
    int2 origin = at - axis * along;
    float4 sum = float4(0, 0, 0, 0);
    if (across < acrossExtent)
        for (int i = max(lo, 0); i <= min(hi, extent - 1); ++i)
            sum += texture0.Load(int3(origin + axis * i, 0));
    if (!kColour)
        return sum * divive;
    float a = LIGHT_PASS == 4 ? float(hi - lo + 1) - sum.a : sum.a;
    return color * (a * divive);
}
