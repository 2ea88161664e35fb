// Deferred lighting of one layer (opaque or transparent) from its normal and depth buffers: the
// ambient colour plus, for each directional light, a specular and diffuse term, the shadow-casting
// ones (type 2) through a variance test of their shadow map. The caller multiplies it into the layer.
//
// Built with SHADOW_LIGHTS = n, the first n lights are the shadow-casting ones, each with its filtered
// map at t2 + i, and the others cast none: the shadow reads are written out for exactly those lights,
// since a software rasteriser runs every branch of a per-light choice.
struct Light {
    int type;    // 1 directional, 2 directional with a shadow map; others add nothing here
    float3 pos;  // the direction towards the light
    float4 col;  // colour, complement
    float range;
    float depth;
    float2 mapSize; // shadow-casting lights: the size of their filtered map
};

cbuffer Constant : register(b0) {
    float4x4 projection[8]; // pixel (x, y, depth, 1) to the light's shadow-map clip space
    Light source[8];
    int lightNum;
    float3 ambient;
};

SamplerState sampler0 : register(s0);
Texture2D normalBuffer : register(t0);
Texture2D<float> depthBuffer : register(t1);
Texture2D shadow0 : register(t2);
Texture2D shadow1 : register(t3);
Texture2D shadow2 : register(t4);
Texture2D shadow3 : register(t5);
Texture2D shadow4 : register(t6);
Texture2D shadow5 : register(t7);
Texture2D shadow6 : register(t8);
Texture2D shadow7 : register(t9);

// Mean depth and mean squared depth around uv: 5 x 5 bilinear reads at whole-texel offsets with the
// binomial weights (1, 4, 6, 4, 1) on each axis, texels outside the map counting as 1 (nothing in
// front). The maps come filtered with those weights, 2 texels wider on each side, so the sum is one
// bilinear read of the filtered map through the sampler's border of 1.
float2 filteredShadow(Texture2D map, float2 uv, float2 size) {
    float2 p = uv * (size - 4.0) + 2.0;
    // Far outside, or not a number: no map there.
    if (!(abs(p.x) < 1e7 && abs(p.y) < 1e7))
        return float2(1.0, 1.0);
    return map.SampleLevel(sampler0, p / size, 0).xy;
}

// The pixel in a shadow map: (u, v, depth seen from the light).
float3 mapPosition(float4x4 toMap, float2 pixel, float depth) {
    float4 p = mul(float4(pixel, depth, 1.0), toMap);
    return float3(p.xy / p.w * 0.5 + 0.5, p.z / p.w);
}

// Lit in front of the mean depth, else by the variance bound.
float momentVisibility(float2 m, float d) {
    if (d < m.x)
        return 1.0;
    float e = saturate(m.y - m.x * m.x + 0.0001);
    return e / (e + (d - m.x) * (d - m.x));
}

float visibility(Texture2D map, int i, float2 pixel, float depth) {
    float3 at = mapPosition(projection[i], pixel, depth);
    return momentVisibility(filteredShadow(map, at.xy, source[i].mapSize), at.z);
}

// Light i's term before its shadow.
float4 lightTerm(int i, float3 v, float3 n, float a) {
    float3 l = source[i].pos;
    // A light shining straight at the eye has no half vector; the normal stands in (it adds nothing
    // there anyway).
    float3 halfway = v + l;
    float3 h = dot(halfway, halfway) > 1e-12 ? normalize(halfway) : n;
    float f = 0.04 + 0.96 * pow(1.0 - saturate(dot(h, l)), 5.0);
    float nl = saturate(dot(n, l));
    float nh = saturate(dot(n, h));
    float nv = saturate(dot(n, v));
    float q = nh * nh * (a - 1.0) + 1.0;
    // Gloss 1 makes the highlight infinitely narrow: 0 / 0 where the normal meets the half vector.
    float distribution = q > 0.0 ? a / (q * q) : 0.0;
    float sight = 0.5 / (nl * sqrt(nv * nv * (1.0 - a) + a) + nv * sqrt(nl * nl * (1.0 - a) + a) + 0.00001);
    return source[i].col * nl * (distribution * sight * f + (1.0 - f));
}

#ifndef SHADOW_LIGHTS
float2 shadowMoments(int i, float2 uv) {
    float2 size = source[i].mapSize;
    switch (i) {
    case 0: return filteredShadow(shadow0, uv, size);
    case 1: return filteredShadow(shadow1, uv, size);
    case 2: return filteredShadow(shadow2, uv, size);
    case 3: return filteredShadow(shadow3, uv, size);
    case 4: return filteredShadow(shadow4, uv, size);
    case 5: return filteredShadow(shadow5, uv, size);
    case 6: return filteredShadow(shadow6, uv, size);
    default: return filteredShadow(shadow7, uv, size);
    }
}

float anyVisibility(int i, float2 pixel, float depth) {
    float3 at = mapPosition(projection[i], pixel, depth);
    return momentVisibility(shadowMoments(i, at.xy), at.z);
}
#endif

float4 main(float4 position : SV_Position, float3 view : NORMAL) : SV_Target {
    int3 at = int3(position.xy, 0);
    float4 n4 = normalBuffer.Load(at);
    if (n4.w < 0.0)
        discard; // nothing drawn here
    float depth = depthBuffer.Load(at);
    float3 v = normalize(view);
    float3 n = normalize(n4.xyz);
    float r = (1.0 - n4.w) * (1.0 - n4.w);
    float a = r * r;
    float4 result = float4(ambient, 0.0);
    int count = min(lightNum, 8);
#ifdef SHADOW_LIGHTS
#define SHADOW_LIGHT(i, map)                                                                               \
    if (i < SHADOW_LIGHTS)                                                                                 \
        result += lightTerm(i, v, n, a) * visibility(map, i, position.xy, depth);
    SHADOW_LIGHT(0, shadow0)
    SHADOW_LIGHT(1, shadow1)
    SHADOW_LIGHT(2, shadow2)
    SHADOW_LIGHT(3, shadow3)
    SHADOW_LIGHT(4, shadow4)
    SHADOW_LIGHT(5, shadow5)
    SHADOW_LIGHT(6, shadow6)
    SHADOW_LIGHT(7, shadow7)
#undef SHADOW_LIGHT
    for (int i = SHADOW_LIGHTS; i < count; ++i) {
        if (source[i].type == 1)
            result += lightTerm(i, v, n, a);
    }
#else
    for (int i = 0; i < count; ++i) {
        int type = source[i].type;
        if (type != 1 && type != 2)
            continue;
        float4 term = lightTerm(i, v, n, a);
        if (type == 2)
            term *= anyVisibility(i, position.xy, depth);
        result += term;
    }
#endif
    return result;
}
