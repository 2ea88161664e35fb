// "境界ぼかし"'s alpha box along one axis (BORDER_VERTICAL 1: columns): the mean alpha of 2r + 1
// texels, zero outside the image; the colour is 0.
#include "BorderBlur.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    int2 at = int2(position.xy);
    int r = BORDER_VERTICAL != 0 ? range.y : range.x;
    int2 axis = BORDER_VERTICAL != 0 ? int2(0, 1) : int2(1, 0);
    uint w, h;
    texture0.GetDimensions(w, h);
    int length = BORDER_VERTICAL != 0 ? int(h) : int(w);
    int along = BORDER_VERTICAL != 0 ? at.y : at.x;
    int2 origin = at - axis * along;
    float sum = 0;
    for (int i = max(along - r, 0); i <= min(along + r, length - 1); ++i)
        sum += texture0.Load(int3(origin + axis * i, 0)).a;
    return float4(0, 0, 0, sum * (BORDER_VERTICAL != 0 ? divive.y : divive.x));
}
