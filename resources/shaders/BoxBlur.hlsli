// One pass of the box blur along one axis. BOX_PASS is mode x 2 + axis: mode 0 grows the image (the
// window x - 2r .. x of the input), 1 keeps the size with transparent outside (x - r .. x + r), 2 keeps
// it with the edge pixels repeated; axis 0 runs along rows, 1 along columns. Every load is tested
// against the input's size, never left to the driver.
Texture2D texture0 : register(t0);
cbuffer constant0 : register(b0) {
    int width; // of the target
    int height;
    int range;
    float divive;
};

#define BOX_MODE (BOX_PASS / 2)
#define BOX_VERTICAL (BOX_PASS % 2)

static const int2 kAxis = BOX_VERTICAL != 0 ? int2(0, 1) : int2(1, 0);

// The input's extent along the axis and across it.
int2 inputExtent() {
    uint w, h;
    texture0.GetDimensions(w, h);
    return BOX_VERTICAL != 0 ? int2(int(h), int(w)) : int2(int(w), int(h));
}

// The input texel at `i` along the line starting at `origin`: zero outside, or the nearest edge
// texel in the clamping mode. `count` is above 0.
float4 lineTexel(int2 origin, int i, int count) {
    if (BOX_MODE == 2)
        i = clamp(i, 0, count - 1);
    else if (i < 0 || i >= count)
        return float4(0, 0, 0, 0);
    return texture0.Load(int3(origin + kAxis * i, 0));
}

// The first input position of target position i's window.
int windowStart(int i) {
    return BOX_MODE == 0 ? i - 2 * range : i - range;
}
