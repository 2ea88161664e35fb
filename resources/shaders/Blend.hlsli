// Layer compositing by blend mode, shared by the layer and 3D pixel shaders. S is the premultiplied
// source, D the destination, k the layer's alpha. Sources that are all but transparent are dropped.
static const float3 kLuma = float3(0.299, 0.587, 0.114);

// The luma of one colour with the chroma of another.
float3 lumaWithChroma(float3 lumaOf, float3 chromaOf) {
    float y = dot(lumaOf, kLuma);
    float cb = dot(chromaOf, float3(-0.169, -0.331, 0.5));
    float cr = dot(chromaOf, float3(0.5, -0.419, -0.081));
    return float3(y + 1.402 * cr, y - 0.344 * cb - 0.714 * cr, y + 1.772 * cb);
}

// a x C / C.alpha, transparent where C.alpha is 0 (a division would give NaN there).
float4 scaleToAlpha(float a, float4 c) {
    return c.a > 0.0 ? c * (a / c.a) : float4(0, 0, 0, 0);
}

float4 blendPixel(float4 S, float4 D, int blend, float k) {
    if (S.a < 0.001)
        discard;
    float3 s = S.rgb;
    float3 d = D.rgb;
    float sa = S.a;
    float3 c;
    switch (blend) {
    case 1: c = s + d * sa; break;
    case 2: c = d * sa - s; break;
    case 3: c = s * d; break;
    case 4: c = s + d * (sa - s); break;
    case 5: c = d < 0.5 ? 2.0 * d * s : 2.0 * (s + d * (sa - s)) - sa; break;
    case 6: c = max(s, sa * d); break;
    case 7: c = min(s, sa * d); break;
    case 8: c = lumaWithChroma(s, sa * d); break;
    case 9: c = lumaWithChroma(sa * d, s); break;
    case 10: c = min(sa, max(0.0, s + d * sa - sa)); break;
    case 11: c = min(sa, max(0.0, 2.0 * s + d * sa - sa)); break;
    case 12: c = abs(d * sa - s); break;
    case 20: {
        float4 sk = S * k;
        return scaleToAlpha(min(sk.a + D.a, 1.0), sk + D);
    }
    case 21: {
        float4 sk = S * k;
        return scaleToAlpha(min(sk.a + D.a, 1.0), sk + D * (1.0 - sk.a));
    }
    case 22: {
        float4 sk = S * k;
        return scaleToAlpha(max(D.a, sk.a), sk + D);
    }
    case 23: {
        float a = max(D.a - sa * k, 0.0);
        return D.a > 0.0 ? D * (a / D.a) : float4(0, 0, 0, 0);
    }
    default: return S * k;
    }
    return float4(c, sa) * k;
}
