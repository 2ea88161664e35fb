// drawTexturedMinified for blend 0.
#define PLAIN
#include "drawTexturedMinified.ps.hlsl"
