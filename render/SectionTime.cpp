#include "render/SectionTime.h"

#include "edit/model/Object.h"

#include <algorithm>

namespace Render {

void getSectionTime(SectionTime& out, const Edit::Object& object, int32_t frame, double time) {
    const std::vector<int32_t>& mids = object.boundaries;
    const int64_t offset = static_cast<int64_t>(frame) - object.start;
    const auto index =
        static_cast<int32_t>(std::upper_bound(mids.begin(), mids.end(), offset,
                                              [](int64_t value, int32_t mid) { return value < mid; }) -
                             mids.begin());
    const auto count = static_cast<int32_t>(mids.size());
    const int64_t span = static_cast<int64_t>(object.end) - object.start;
    const int64_t sectionStart =
        index == 0 ? object.start : object.start + static_cast<int64_t>(mids[index - 1]);
    int64_t length;
    if (count == 0)
        length = span;
    else if (index == 0)
        length = mids[0];
    else if (index < count)
        length = static_cast<int64_t>(mids[index]) - mids[index - 1];
    else
        length = span - mids[count - 1];
    out.sectionIndex = index;
    out.sectionCount = count + 1;
    out.sectionTime = time - static_cast<double>(sectionStart);
    out.sectionLength = static_cast<int32_t>(std::clamp<int64_t>(length, 1, INT32_MAX));
    out.objectRatio = (time - object.start) / static_cast<double>(std::max<int64_t>(1, span));
}

} // namespace Render
