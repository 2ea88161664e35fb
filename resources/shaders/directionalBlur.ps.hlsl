// "方向ブラー": weights falling as 1 - k² / n² along the streak.
#define STREAK_WEIGHT(k, n) (1.0 - (k) * (k) / ((n) * (n)))
// n minus the squares 0 .. (n - 1)² over n².
#define STREAK_SUM(n) ((n) - ((n) - 1.0) * (2.0 * (n) - 1.0) / (6.0 * (n)))
#include "StreakBlur.hlsli"

float4 main(float4 position : SV_Position) : SV_Target {
    return streak(position.xy);
}
