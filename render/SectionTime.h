#pragma once

// Where a time falls in an object's sections. A frame on a mid-point belongs to the section that the
// mid-point starts.
//
// Threads: a pure function of its arguments; any thread.

#include "effect/output/VideoContext.h"

#include <cstdint>

namespace Edit {
class Object;
} // namespace Edit

namespace Render {

// The section holding `frame` (mid-points sorted, found by binary search), with `time` measured from
// that section's start and from the object's start.
void getSectionTime(SectionTime& out, const Edit::Object& object, int32_t frame, double time);

} // namespace Render
