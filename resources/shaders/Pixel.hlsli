// One pixel written by a compute thread: c (premultiplied, alpha a) blended onto the destination d.
// Below 0 and from 4 up the pixel is replaced; 0 lays c over d, 1 adds, 2 subtracts, 3 multiplies,
// each with the alpha of "over".
float4 blendPixelWrite(float4 c, float4 d, int blend) {
    if (blend < 0 || blend >= 4)
        return c;
    float alphaOver = d.a * (1.0 - c.a) + c.a;
    float3 rgb;
    switch (blend) {
    case 0: rgb = d.rgb * (1.0 - c.a) + c.rgb; break;
    case 1: rgb = d.rgb + c.rgb; break;
    case 2: rgb = d.rgb - c.rgb; break;
    default: rgb = d.rgb * (1.0 - c.a) + d.rgb * c.rgb; break;
    }
    return float4(rgb, alphaOver);
}
