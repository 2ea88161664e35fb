#pragma once

// The timed loop of one filter case of the filter benchmarks: the filter against the floor of its
// output size (FilterFloor.h), a libavfilter peer on the same picture where one is named, and any
// further baseline the case times beside it (the blur the filter calls), all in one run; then
// reportFilterCase's figures.

#include "FilterFloor.h"
#include "PeerVideoFilter.h"

#include <functional>
#include <memory>
#include <vector>

namespace Bench {

// The times of one case: the filter's, the floor's, the peer's (none when it could not run) and the
// further baseline's (none without one); the filter's allocations after warm-up.
struct FilterCaseTimes {
    std::vector<double> filtered, plain, peered, further;
    uint64_t allocations = 0;
};

// `filter` draws one frame, finishes it with glFinish and returns its output. Its first run sizes the
// floor; 8 warm-up rounds follow, then each iteration times one of each, the filter's time being the
// iteration's. `peer` is a libavfilter chain on an RGBA picture of width x height, or null; `further`
// is timed when given. The case is reported under `name` against `bound` (reportFilterCase).
template <class Filter>
FilterCaseTimes timeFilterCase(benchmark::State& state, const char* name, double bound, uint32_t width,
                               uint32_t height, Filter&& filter, const char* peer,
                               const std::function<void()>& further = {}) {
    FilterCaseTimes t;
    const auto filterOnce = [&] {
        Media::Direct3DService::Get()->makeCurrent();
        const uint64_t before = Test::allocationCount();
        {
            const std::shared_ptr<Media::ResourceBuffer> result = filter();
            glFinish();
        }
        t.allocations += Test::allocationCount() - before;
    };
    uint32_t outWidth = 0, outHeight = 0;
    {
        Media::Direct3DService::Get()->makeCurrent();
        const std::shared_ptr<Media::ResourceBuffer> first = filter();
        glFinish();
        outWidth = first->getWidth();
        outHeight = first->getHeight();
    }
    FilterFloor floor(outWidth, outHeight);
    std::unique_ptr<PeerVideoFilter> peerFilter;
    if (peer != nullptr)
        peerFilter = std::make_unique<PeerVideoFilter>(RgbaChain{}, peer, static_cast<int>(width),
                                                       static_cast<int>(height));
    for (int i = 0; i < 8; ++i) {
        filterOnce();
        floor.drawPlain();
        if (further)
            further();
        if (peerFilter != nullptr)
            peerFilter->run();
    }
    t.allocations = 0;
    for (auto _ : state) {
        t.filtered.push_back(timed(filterOnce));
        t.plain.push_back(timed([&] { floor.drawPlain(); }));
        if (further)
            t.further.push_back(timed(further));
        if (peerFilter != nullptr && peerFilter->ok())
            t.peered.push_back(timed([&] { peerFilter->run(); }));
        state.SetIterationTime(t.filtered.back());
    }
    // With a further baseline the bound is the caller's to check against it.
    reportFilterCase(state, name, bound, t.filtered, t.plain, t.peered, peer != nullptr, t.allocations,
                     static_cast<bool>(further));
    return t;
}

} // namespace Bench
