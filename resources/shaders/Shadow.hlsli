// The shadow pass: the object constants plus the light's projection at b1.
#include "Object.hlsli"

cbuffer LightConstant : register(b1) {
    float4x4 lightProjection; // world x the light's view-projection
};
