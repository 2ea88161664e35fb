// "ノイズ": black with an alpha from value noise over the noise texture (texture0, 256 x 256, one
// channel): six octaves of trilinear value noise for Type1 to 3, 5 and 6, two bilinear slices mixed
// in time for Type4. The caller's blend multiplies the object by the alpha. NOISE_TYPE 0 to 5: one
// build per type (Type1 to Type6), so no pixel pays for another type's branch.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

cbuffer constant0 : register(b0) {
    float3 octaveStep;
    int type;
    float2 offset;
    float2 cycle;
    float accelerate;
    float level;
    float limit;
    float limitRatio;
};

float lattice(int3 at) {
    return texture0.Load(int3((at.x + 79 * at.z) & 255, (at.y + 79 * at.z) & 255, 0)).r;
}

float valueNoise(float3 at) {
    float3 whole = floor(at);
    float3 f = at - whole;
    float3 w = (1.0 - cos(3.14159265 * f)) * 0.5;
    int3 i = int3(whole);
    float x00 = lerp(lattice(i), lattice(i + int3(1, 0, 0)), w.x);
    float x10 = lerp(lattice(i + int3(0, 1, 0)), lattice(i + int3(1, 1, 0)), w.x);
    float x01 = lerp(lattice(i + int3(0, 0, 1)), lattice(i + int3(1, 0, 1)), w.x);
    float x11 = lerp(lattice(i + int3(0, 1, 1)), lattice(i + int3(1, 1, 1)), w.x);
    return lerp(lerp(x00, x10, w.y), lerp(x01, x11, w.y), w.z);
}

float4 main(float4 position : SV_Position) : SV_Target {
    float2 q = floor(position.xy) * cycle + offset;
    float n;
#if NOISE_TYPE == 3
    float z = accelerate * 10.0;
    float whole = floor(z);
    float a = texture0.SampleLevel(sampler0, (q + 79.0 * whole + 0.5) / 256.0, 0).r;
    float b = texture0.SampleLevel(sampler0, (q + 79.0 * (whole + 1.0) + 0.5) / 256.0, 0).r;
    n = saturate(lerp(a, b, z - whole) - limit);
#else
    float3 at = float3(q, accelerate);
    float sum = 0.0;
    for (int octave = 0; octave < 6; ++octave) {
        float v = valueNoise(at);
#if NOISE_TYPE == 0 || NOISE_TYPE == 5
        sum = sum * 0.5 + v;
#else
        sum = sum * 0.5 + abs(v);
#endif
        at = at * 0.5 + octaveStep;
    }
#if NOISE_TYPE == 0
    n = saturate((sum + 0.5 - limit) * limitRatio);
#elif NOISE_TYPE == 1
    n = saturate((1.0 - 2.0 * sum - limit) * limitRatio);
#elif NOISE_TYPE == 2
    n = saturate((2.0 * sum - limit) * limitRatio);
#elif NOISE_TYPE == 4
    n = saturate((0.5 + 0.5 * sin(4.0 * 3.14159265 * (0.5 - sum + q.x / 256.0)) - limit) * limitRatio);
#else
    n = saturate((0.5 + 0.5 * sin(2.0 * 3.14159265 * sin(8.0 * 3.14159265 * sum)) - limit) * limitRatio);
#endif
#endif
    float alpha = level > 1.0 ? (2.0 - level) * n : 1.0 - level * (1.0 - n);
    return float4(0, 0, 0, alpha);
}
