// drawTexturedMinifiedBorder for blend 0.
#define PLAIN
#define CLEAR_BORDER
#include "drawTexturedMinified.ps.hlsl"
