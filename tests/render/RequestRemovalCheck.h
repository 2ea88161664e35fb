#pragma once

// What removing waiting frame requests does on either render worker: with the frame thread held, rounds
// of queued requests are removed by type; none calls back, a plain task of the same key stays, the
// waiting count follows, and the request pool stops growing after the first round.

#include "render/RenderVideoWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>

namespace RenderKit {

template <class Worker> void checkRequestRemoval(Worker& worker) {
    constexpr int32_t kRounds = 1000;
    constexpr std::size_t kBatch = 10;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.frameThread().postTask(Render::OneShot, [&] {
        entered.set_value();
        released.wait();
    });
    entered.get_future().wait();
    std::atomic<int> calls{0};
    auto callback = [&](auto&&...) { ++calls; };
    std::atomic<bool> plainRan{false};
    worker.frameThread().postTask(Render::Playback, [&] { plainRan = true; });
    std::size_t pool = 0;
    for (int32_t round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < kBatch; ++i)
            worker.requestRenderingFrame(Render::Playback, 0, static_cast<int32_t>(i), callback);
        // Coalesced ones are still waiting, cancelled: they go too.
        worker.requestRenderingFrame(Render::EditPreview, 0, 1, callback);
        worker.requestRenderingFrame(Render::EditPreview, 0, 2, callback);
        ASSERT_EQ(worker.waitingTasks(), kBatch + 3);
        ASSERT_EQ(worker.removeTask(Render::Playback), kBatch);
        ASSERT_EQ(worker.removeTask(Render::EditPreview), 2u);
        ASSERT_EQ(worker.removeTask(Render::EditPreview), 0u);
        ASSERT_EQ(worker.waitingTasks(), 1u);
        if (round == 0)
            pool = worker.requestPoolSize();
        ASSERT_EQ(worker.requestPoolSize(), pool) << "round " << round;
    }
    release.set_value();
    worker.frameThread().flush();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(plainRan.load());
}

} // namespace RenderKit
