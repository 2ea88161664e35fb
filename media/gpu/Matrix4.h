#pragma once

// The matrix type every drawing path shares, kept apart so that plain value types can hold one without
// reaching the GPU headers.

#include <array>

namespace Media {

// A 4 x 4 matrix by rows, applied to row vectors: p' = (x, y, z, 1) x M.
using Matrix4 = std::array<float, 16>;

} // namespace Media
