// drawTexturedMinified for the transparent-border sampler, drawn with the clamping one.
#define CLEAR_BORDER
#include "drawTexturedMinified.ps.hlsl"
