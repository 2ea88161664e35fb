#pragma once

// A left and right gain, as a layer's volume and balance give them.

namespace Media {

struct Volume {
    float left = 1.0f;
    float right = 1.0f;
};

} // namespace Media
