/*
 * Forwards the section lookup to the object's own getSectionTime, arguments unchanged.
 */
#include "render/SectionTime.h"

#include "edit/model/Object.h"

namespace Render {

void getSectionTime(SectionTime& out, const Edit::Object& object, int32_t frame, double time) {
    object.getSectionTime(out, frame, time);
}

} // namespace Render
