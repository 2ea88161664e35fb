// "グロー"'s streak: a smooth fall-off to zero at the end, s² (3 - 2s) with s = (n - k) / n.
float glowWeight(float k, float n) {
    float s = saturate(1.0 - k * (1.0 / n));
    return s * s * (3.0 - 2.0 * s);
}
#define STREAK_WEIGHT(k, n) glowWeight(k, n)
// 1 - 3x² + 2x³ over x = k / n, k = 0 .. n - 1, adds up to (n + 1) / 2.
#define STREAK_SUM(n) (((n) + 1.0) * 0.5)
#include "StreakBlur.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    return streak(position.xy);
}
