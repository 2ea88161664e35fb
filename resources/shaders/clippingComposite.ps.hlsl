// The end of a clipping run: the frame saved when the run opened (t0) and the mask (t1), read texel
// for texel, as the two outputs of one target. Built for dual-source blending, so the mask blend
// keeps the frame where the mask covers and brings the saved frame back elsewhere.
#include "copyPair.ps.hlsl"
