/*
 * Renders small scenes through a RenderVideoWorker and compares what its callbacks receive with
 * pixels computed on the CPU. Requests are queued from test threads and handled on the worker's
 * frame thread, so results that callbacks store by reference are read after a flush. Where timing
 * matters, a FrameGate holds one frame in an object's pre-input step: a test waits for `entered`,
 * queues requests, edits or stops the worker, then sets `release`; waiting for the frame to finish
 * before that would hang. Several tests also check that the edit lock's reader count is back at
 * zero. Later tests cover scenes served through the media caches, and ResourceCache by itself.
 */
#include "tests/render/RenderWorkerKit.h"
#include "tests/render/RequestRemovalCheck.h"

#include "core/file/IniFile.h"
#include "media/cache/CacheService.h"
#include "media/image/ImageBuffer.h"
#include "render/FrameImageCopy.h"
#include "render/SceneRenderModel.h"
#include "render/SceneSource.h"
#include "tests/render/AudioWorkerKit.h"

#include <string>
#include <thread>

namespace {

using namespace RenderKit;

// Each case builds a scene in layer order and lists the rectangles it should leave, painted in the
// same order over blue. A 16 x 8 image centred in the 64 x 48 frame starts at (24, 20), so the
// layer offset of (10, 5) moves it to (34, 25).
TEST_F(RenderVideoWorkerTest, FramesComposeLayersOverTheBackground) {
    struct Case {
        const char* name;
        std::function<void(RenderVideoWorkerTest&)> build;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"empty", [](auto&) {}, {}},
        {"one-image", [](auto& t) { t.addImage(0); }, {centred(16, 8, kRed)}},
        {"hidden-layer",
         [](auto& t) {
             t.addImage(1);
             t.scene_->expandLayer(1);
             t.scene_->layers[1]->properties->hide = true;
         },
         {}},
        {"layer-offset",
         [](auto& t) {
             t.addImage(0);
             t.scene_->layers[0]->properties->x = 10;
             t.scene_->layers[0]->properties->y = 5;
         },
         {centred(16, 8, kRed, 10, 5)}},
        {"later-layer-on-top",
         [](auto& t) {
             // Both images are centred, so the 16 x 8 green one lies wholly inside the 32 x 24 red
             // one. Drawn in the wrong order, the green would vanish completely.
             auto big = t.addImage(0);
             big->width = 32, big->height = 24;
             t.addImage(2)->color = {0, 1, 0};
         },
         {centred(32, 24, kRed), centred(16, 8, kGreen)}},
        {"filter-object-below-joins-the-chain",
         [](auto& t) {
             t.addImage(0);
             t.addFilter(1);
         },
         {centred(16, 8, kGreen)}},
        {"disabled-filter-object",
         [](auto& t) {
             t.addImage(0);
             t.addFilter(1)->disable = true;
         },
         {centred(16, 8, kRed)}},
        {"object-not-alive", [](auto& t) { t.addImage(0, 10, 20); }, {}},
        {"disabled-input", [](auto& t) { t.addImage(0)->disable = true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        // The "layer-offset" case moves layer 0 itself, not its object, so the layer's properties
        // are reset before each build; an offset left behind would shift the images of the cases
        // that follow.
        scene_->layers[0]->resetLayer();
        c.build(*this);
        // Frame 5 lies inside the default object range of 0 to 100 but before the range 10 to 20
        // of the "object-not-alive" case, which therefore expects bare background.
        expectFrame(render(5), reference(kBlue, c.expected), c.name);
    }
}

// With frame 1 held at the gate, the queue builds up and shows three policies. A preview request
// replaces a waiting one of its own type, so 10 and 11 give way to 12, and 20 to 21. Playback
// requests behind `playbackFrame` are skipped. One-shots are all kept.
TEST_F(RenderVideoWorkerTest, QueuedRequestsCoalesceSkipAndNeverDropOneShots) {
    // The range runs to 200 so that the object is alive at each frame number used here, up to 100.
    auto input = addImage(0, 0, 200);
    FrameGate gate;
    gate.arm(*input);
    std::mutex mutex;
    std::vector<int32_t> rendered;
    // Runs on the frame thread. The vector is read without the mutex at the end, which works
    // because the flush comes first.
    auto record = [&](int32_t frame, Media::RenderBuffer&, Anchor::AnchorList*) {
        std::lock_guard lock(mutex);
        rendered.push_back(frame);
    };
    worker_->requestRenderingFrame(Render::OneShot, 0, 1, record);
    // Frame 1 must already be in its pre-input step before more is queued. Otherwise the frame
    // thread might take requests one by one as they arrive, and nothing would be left waiting to
    // coalesce.
    gate.entered.get_future().wait();
    // Queued while the first renders.
    worker_->requestRenderingFrame(Render::EditPreview, 0, 10, record);
    worker_->requestRenderingFrame(Render::ScenePreview, 0, 20, record);
    worker_->requestRenderingFrame(Render::EditPreview, 0, 11, record);
    worker_->requestRenderingFrame(Render::EditPreview, 0, 12, record);
    worker_->requestRenderingFrame(Render::ScenePreview, 0, 21, record);
    // Set before the playback requests so that 99 and 98 count as late. Frame 100 equals the
    // position and still renders, so the limit itself is not late.
    worker_->playbackFrame = 100;
    worker_->requestRenderingFrame(Render::Playback, 0, 99, record);
    worker_->requestRenderingFrame(Render::Playback, 0, 100, record);
    worker_->requestRenderingFrame(Render::ScenePreviewPlayback, 0, 98, record);
    worker_->requestRenderingFrame(Render::OneShot, 0, 2, record);
    worker_->requestRenderingFrame(Render::OneShot, 0, 3, record);
    gate.release.set_value();
    worker_->frameThread().flush();
    // Frame 1 was in flight, 12 and 21 are the newest of their preview types, 100 is the playback
    // frame that was not late, and 2 and 3 are the one-shots. The comparison also fixes the order
    // in which they ran.
    EXPECT_EQ(rendered, (std::vector<int32_t>{1, 12, 21, 100, 2, 3}));
    EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
}

// Each case breaks one frame at a different stage, then renders a normal frame on the same worker.
// An unknown scene never reaches the callback. A throwing pre-input costs the object but not the
// frame, and a throwing callback has been entered once by the time it throws.
TEST_F(RenderVideoWorkerTest, AFailedFrameReleasesTheLockAndTheNextOneRenders) {
    auto input = addImage(0);
    struct Case {
        const char* name;
        int32_t scene;
        bool throwInPreInput;
        bool throwInCallback;
        // A failing object is left out of a frame that still reaches the callback.
        int calls;
    };
    const Case cases[] = {
        {"unknown scene", 99, false, false, 0},
        {"throwing pre-input", 0, true, false, 1},
        {"throwing callback", 0, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input->throwInPreInput = c.throwInPreInput;
        int calls = 0;
        worker_->requestRenderingFrame(Render::OneShot, c.scene, 0,
                                       [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) {
                                           // Counted before the throw, so the call that fails is
                                           // still seen.
                                           ++calls;
                                           if (c.throwInCallback)
                                               throw std::runtime_error("callback failed");
                                       });
        worker_->frameThread().flush();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
        // A failed frame must also take its scene out of this list, not just give back the lock.
        EXPECT_TRUE(worker_->scenesBeingRendered.empty());
        // The object would be left out again if it kept throwing, and the follow-up frame expects
        // its red rectangle. The flag is changed after the flush, while no frame is using the
        // input.
        input->throwInPreInput = false;
        expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), std::string("after-") + c.name);
    }
}

// The edit waits for the object step in flight only: the frame it cut short is not handed over but
// renders again once the edit is done.
TEST_F(RenderVideoWorkerTest, AnEditWaitsOnlyForTheObjectInFlightAndTheFrameRendersAfterIt) {
    auto input = addImage(0);
    FrameGate gate;
    gate.arm(*input);
    Edit::EditLock& lock = Edit::EditService::Get()->getLock();
    std::atomic<int> rendered{0};
    // Starts as true so that the check below also fails if the editor thread never stored its
    // result.
    std::atomic<bool> editSawFrame{true};
    worker_->requestRenderingFrame(Render::OneShot, 0, 0,
                                   [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) { ++rendered; });
    // The frame holds its place inside the object's step before the editor starts, so the edit is
    // certain to arrive in the middle of a frame.
    gate.entered.get_future().wait();
    std::thread editor([&] {
        lock.lockExclusive();
        editSawFrame = rendered.load() != 0;
        lock.unlockExclusive();
    });
    // The gate opens once the editor is counted as a waiting writer. Opened earlier, the frame
    // could finish before the edit asked for the lock, and `editSawFrame` would be true by chance
    // of timing.
    while (lock.getWaitingWriterCount() != 1)
        std::this_thread::yield();
    gate.release.set_value();
    editor.join();
    EXPECT_FALSE(editSawFrame);
    // Waits for the frame that was cut short to come round again; the flush after it lets any
    // further delivery show up in the count, which must stay at 1.
    while (rendered.load() == 0)
        std::this_thread::yield();
    worker_->frameThread().flush();
    EXPECT_EQ(rendered, 1);
    // One pre-input for the pass that was cut short and one for the repeat. The repeat does not
    // stop at the gate because SolidInput clears `entered` when it first signals, which also keeps
    // the promise from being set twice.
    EXPECT_EQ(input->preInputs, 2);
    EXPECT_EQ(lock.getReaderCount(), 0);
}

// The callback is owed one call whatever happens: with an image when the scene renders, with null
// when the scene is gone or the worker has stopped. A caller waiting for the answer can rely on
// it.
TEST_F(RenderVideoWorkerTest, AnImageRequestIsAnsweredExactlyOnce) {
    addImage(0);
    struct Case {
        const char* name;
        bool sceneGone;
        bool stopFirst;
        bool expectImage;
    };
    const Case cases[] = {
        {"rendered", false, false, true},
        {"scene gone before the frame thread runs", true, false, false},
        {"dropped by a stopped worker", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made again for each case, since the middle one deletes it. `other` keeps the scene
        // object alive after that deletion, so the raw pointer passed to the request stays valid.
        // The 20 x 10 size differs from the 64 x 48 of scene 0, so an image of the wrong scene
        // would be noticed.
        auto other = Edit::EditService::Get()->getProject().getOrCreateScene(3);
        other->videoWidth = 20;
        other->videoHeight = 10;
        if (c.stopFirst)
            worker_->frameThread().stop();
        if (c.sceneGone)
            Edit::EditService::Get()->getProject().deleteScene(3);
        std::atomic<int> calls{0};
        std::shared_ptr<Media::ImageBuffer> got;
        worker_->requestRenderingImage(other.get(), 0, [&](std::shared_ptr<Media::ImageBuffer> image) {
            ++calls;
            got = std::move(image);
        });
        // The callback refers to `calls` and `got`, which belong to this iteration, so it has to
        // have run before the loop goes on.
        worker_->frameThread().flush();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got != nullptr, c.expectImage);
        if (got != nullptr) {
            EXPECT_EQ(got->width, 20u);
            EXPECT_EQ(got->height, 10u);
        }
        EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
        // The worker stopped by this case is replaced, leaving the fixture with a running one.
        if (c.stopFirst)
            worker_ = std::make_unique<Render::RenderVideoWorker>(*Media::Direct3DService::Get(),
                                                                  *Edit::EditService::Get(), 33554432);
    }
}

// Both variants use four bytes per pixel, the "24-bit" one included, which is why one addressing
// formula serves both. The fourth byte is checked for the alpha variant alone.
TEST_F(RenderVideoWorkerTest, TheFrameCopyHandsOverTheCursorFrameAsABitmapImage) {
    addImage(0);
    Render::FrameImageCopy copy(*worker_);
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "32-bit" : "24-bit");
        std::shared_ptr<Media::ImageBuffer> got;
        ASSERT_TRUE(copy.requestFrame(
            0, alpha, [&](std::shared_ptr<Media::ImageBuffer> image) { got = std::move(image); }));
        worker_->frameThread().flush();
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->format, alpha ? 87u : 88u);
        ASSERT_EQ(got->width, static_cast<uint32_t>(kWidth));
        ASSERT_EQ(got->height, static_cast<uint32_t>(kHeight));
        // BGR(A/X): the red image at the centre over the blue background.
        const auto at = [&](uint32_t x, uint32_t y) { return got->pixels.data() + y * got->pitch + x * 4; };
        const uint8_t* centre = at(kWidth / 2, kHeight / 2);
        const uint8_t* corner = at(0, 0);
        // The centre (32, 24) falls inside the red rectangle, which covers x 24 to 39 and y 20 to
        // 27. With blue stored first, red reads as 0, 0, 255 and the blue corner as 255, 0, 0.
        EXPECT_EQ((std::array<int, 3>{centre[0], centre[1], centre[2]}), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ((std::array<int, 3>{corner[0], corner[1], corner[2]}), (std::array<int, 3>{255, 0, 0}));
        if (alpha)
            EXPECT_EQ(centre[3], 255);
    }
}

// Four threads, five rounds and three types make 60 requests for frame 7, 20 of each type.
// One-shot and playback requests must be answered 20 times each even though they name the same
// frame, while edit previews may merge.
TEST_F(RenderVideoWorkerTest, ConcurrentRequestersEachGetTheSameFrame) {
    addImage(0);
    addImage(1)->color = {0, 1, 0};
    scene_->expandLayer(1);
    scene_->layers[1]->properties->x = 20;
    // The red image covers x 24 to 39 and the green one, shifted by 20, covers x 44 to 59, so
    // neither hides the other.
    const std::vector<Pixel> expected = reference(kBlue, {centred(16, 8, kRed), centred(16, 8, kGreen, 20)});
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    struct Result {
        Render::RenderTaskType type;
        std::vector<Pixel> pixels;
    };
    std::mutex mutex;
    std::vector<Result> results;
    std::vector<std::thread> requesters;
    for (int t = 0; t < kThreads; ++t) {
        requesters.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                for (Render::RenderTaskType type : {Render::EditPreview, Render::Playback, Render::OneShot}) {
                    worker_->requestRenderingFrame(
                        type, 0, 7,
                        [&, type](int32_t frame, Media::RenderBuffer& buffer, Anchor::AnchorList*) {
                            EXPECT_EQ(frame, 7);
                            // The texture is read inside the callback, while the buffer still
                            // holds this frame, and before the mutex is taken, which guards just
                            // the result list.
                            auto pixels =
                                Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
                            std::lock_guard lock(mutex);
                            results.push_back({type, std::move(pixels)});
                        });
                }
            }
        });
    }
    // All requesters are joined before the flush; a thread still queuing could add requests after
    // it and leave the counts short.
    for (std::thread& thread : requesters)
        thread.join();
    worker_->frameThread().flush();
    std::map<Render::RenderTaskType, int> counts;
    for (const Result& result : results) {
        ++counts[result.type];
        expectFrame(result.pixels, expected, "concurrent");
    }
    EXPECT_EQ(counts[Render::OneShot], kThreads * kRounds);
    EXPECT_EQ(counts[Render::Playback], kThreads * kRounds);
    // Edit-preview requests coalesce; the newest always renders.
    EXPECT_GE(counts[Render::EditPreview], 1);
    EXPECT_LE(counts[Render::EditPreview], kThreads * kRounds);
    EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
}

// One frame is held at the gate with three one-shots and an image request behind it. Destroying
// the worker lets the held frame finish, drops the three frames silently, and answers the image
// request with null.
TEST_F(RenderVideoWorkerTest, StoppingWithRequestsQueuedFinishesTheFrameInFlightOnly) {
    auto input = addImage(0);
    FrameGate gate;
    gate.arm(*input);
    std::atomic<int> frames{0};
    std::atomic<int> images{0}, emptyImages{0};
    auto count = [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) { ++frames; };
    worker_->requestRenderingFrame(Render::OneShot, 0, 0, count);
    gate.entered.get_future().wait();
    for (int i = 0; i < 3; ++i)
        worker_->requestRenderingFrame(Render::OneShot, 0, i, count);
    worker_->requestRenderingImage(0, 0, [&](std::shared_ptr<Media::ImageBuffer> image) {
        ++(image != nullptr ? images : emptyImages);
    });
    // The raw pointer is taken before the move empties `worker_`. It stays usable in the loop
    // below because destruction cannot complete while the gate holds the frame.
    Render::RenderVideoWorker* stopping = worker_.get();
    // Destruction blocks until the frame in flight ends, so it runs on its own thread; done here,
    // it would keep this thread from ever opening the gate.
    std::thread stopper([owned = std::move(worker_)]() mutable { owned.reset(); });
    // The frame thread is told to stop while its task waits at the gate (the worker lives until that
    // task ends); then the task goes on.
    while (stopping->frameThread().isRunning())
        std::this_thread::yield();
    gate.release.set_value();
    stopper.join();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(images, 0);
    EXPECT_EQ(emptyImages, 1) << "a dropped image request is still answered";
    EXPECT_EQ(Edit::EditService::Get()->getLock().getReaderCount(), 0);
    // A worker made again renders as before.
    worker_ = std::make_unique<Render::RenderVideoWorker>(*Media::Direct3DService::Get(),
                                                          *Edit::EditService::Get(), 33554432);
    input->entered = nullptr;
    expectFrame(render(), reference(kBlue, {centred(16, 8, kRed)}), "after-stop");
}

// The object on layer 1 asks for two extra renders in its pre-input step, and both must be
// complete when its input step runs. The main frame's own pixels are not checked, just the order
// of events and the scene-change picture.
TEST_F(RenderVideoWorkerTest, SubRendersAreDrawnBeforeTheObjectThatAskedForThem) {
    auto below = addImage(0);
    below->color = {0, 1, 0};
    auto asker = addImage(1);
    std::vector<std::string> order;
    std::shared_ptr<Render::RenderVideoWorker::RenderingBuffer> sceneChange;
    std::vector<Pixel> sceneChangePixels;
    asker->onPreInput = [&](Render::RenderVideoTarget& target) {
        // Sub-renders can run this hook too, and they carry a nonzero mark. Returning early keeps
        // a sub-render from asking for another one, and the check on `order` limits the request to
        // the first pass.
        if (target.subFrameMark != 0 || !order.empty())
            return;
        order.push_back("asked");
        worker_->requestRenderingSubFrame(target.scene, 5.5, 0, nullptr,
                                          {[](void* owner, Media::RenderBuffer&) {
                                               static_cast<std::vector<std::string>*>(owner)->push_back(
                                                   "sub-frame");
                                           },
                                           &order});
        // The layers above the asker's: layer 0 only.
        sceneChange = worker_->requestRenderingSceneChange(target.scene, 5, 5.0, 0);
    };
    asker->onInput = [&](Render::RenderVideoTarget&) {
        // Reading the buffer here, not after the frame, is what proves that it was already drawn
        // when the asker needed it.
        order.push_back("input");
        Media::RenderBuffer& buffer = *sceneChange->buffer();
        sceneChangePixels = Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
    };
    render(5);
    EXPECT_EQ(order, (std::vector<std::string>{"asked", "sub-frame", "input"}));
    // The picture has the green image of layer 0 and none of the asker's red, though both would be
    // drawn at the same place.
    expectFrame(sceneChangePixels, reference(kBlue, {centred(16, 8, kGreen)}), "scene-change-picture");
}

// A probe on layer 2 takes the image left by the objects beneath it. An object that draws leaves
// its image, a control or a filter that returns nothing clears it, and an input that returns
// nothing leaves the earlier one in place.
TEST_F(RenderVideoWorkerTest, ThePreviousObjectImageFollowsTheLastDrawnObject) {
    struct Case {
        const char* name;
        // Builds layers 0 and 1; the probe sits on layer 2.
        std::function<void(RenderVideoWorkerTest&)> build;
        // What the probe finds: none, or the image the object on layer 0 drew.
        bool expectFirstImage;
    };
    const Case cases[] = {
        {"the object drawn just before", [](auto&) {}, true},
        {"a control in between frees it",
         [](auto& t) { t.addControl(1, std::make_shared<TestControl>("試験制御"), 1); }, false},
        {"a filter that leaves no image frees it", [](auto& t) { t.addFilter(1)->returnNone = true; }, false},
        {"an input that gives no image keeps it", [](auto& t) { t.addImage(1)->returnNone = true; }, true},
    };
    // The model is installed globally and lives on this stack frame, so it is removed again at the
    // end of the test.
    Render::SceneRenderModel model;
    model.video = worker_.get();
    Render::setRenderModel(&model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_->clear();
        addImage(0);
        c.build(*this);
        auto probe = addImage(2);
        probe->color = {0, 1, 0};
        std::shared_ptr<Media::ResourceBuffer> seen, again;
        bool probed = false;
        // The probe takes the image as "直前オブジェクト" does: once.
        probe->onInput = [&](Render::RenderVideoTarget& target) {
            probed = true;
            seen = target.takePreviousObjectImage();
            // Taking hands the image over, so a second take in the same step finds nothing.
            again = target.takePreviousObjectImage();
        };
        std::shared_ptr<Media::ResourceBuffer> left;
        // The worker's field is copied inside the callback, to show that it is already empty when
        // the frame is delivered, even though the probe has drawn an image of its own.
        worker_->requestRenderingFrame(
            Render::OneShot, 0, 5,
            [&](int32_t, Media::RenderBuffer&, Anchor::AnchorList*) { left = worker_->previousObjectImage; });
        worker_->frameThread().flush();
        ASSERT_TRUE(probed);
        EXPECT_EQ(seen != nullptr, c.expectFirstImage);
        if (seen != nullptr) {
            EXPECT_EQ(seen->getWidth(), 16u);
        }
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(left, nullptr) << "the end of the section frees it";
    }
    Render::setRenderModel(nullptr);
}

// Scene 2 is loaded as the media "*2", then an edit-preview frame of scene 0 is rendered. The
// cached image is dropped when the scene preview is visible and shows a scene other than the one
// being edited; if it is hidden, its scene number does not matter.
TEST_F(RenderVideoWorkerTest, ScenesUsedAsMediaRenderIntoTheImageCacheUntilTheEditPreviewMovesOn) {
    // Declared before the source, so the cache service outlives it and can still be told to let go
    // of it.
    System::Singleton<Cache::CacheService>::Holder caches(nullptr, std::make_shared<System::IniFile>());
    Render::SceneSource source(*Edit::EditService::Get(), *worker_);
    Cache::CacheService::Get()->setSceneSource(&source);
    Cache::ImageCache& images = Cache::CacheService::Get()->getImageCache();
    Edit::Project& project = Edit::EditService::Get()->getProject();
    auto shown = project.getOrCreateScene(2);
    shown->videoWidth = 20;
    shown->videoHeight = 10;
    struct Case {
        const char* name;
        bool scenePreviewShown;
        int32_t previewScene;
        bool kept;
    };
    const Case cases[] = {
        {"scene preview hidden", false, 2, true},
        {"the scene preview shows the edited scene", true, 0, true},
        {"the scene preview shows another scene", true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded anew for each case, so that a miss after the preview frame can be put down to
        // that frame.
        images.preLoad("*2", 0, 0.0);
        std::shared_ptr<Media::ImageBuffer> image = images.getImage("*2", 0, 0.0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 20u);
        worker_->scenePreviewShown = c.scenePreviewShown;
        project.previewScene = c.previewScene;
        render(0, Render::EditPreview);
        EXPECT_EQ(images.getImage("*2", 0, 0.0) != nullptr, c.kept);
    }
    // The cache holds the address of a local, so it is detached first; the flush then lets queued
    // work finish while the source still exists.
    Cache::CacheService::Get()->setSceneSource(nullptr);
    worker_->frameThread().flush();
}

TEST_F(RenderVideoWorkerTest, ScenesUsedAsMediaSoundThroughTheAudioCacheUntilTheEditPreviewMovesOn) {
    System::Singleton<Cache::CacheService>::Holder caches(nullptr, std::make_shared<System::IniFile>());
    Render::RenderAudioWorker audio(*Edit::EditService::Get());
    Render::SceneSource source(*Edit::EditService::Get(), *worker_, &audio);
    Cache::CacheService::Get()->setSceneSource(&source);
    Cache::AudioCache& sounds = Cache::CacheService::Get()->getAudioCache();
    Edit::Project& project = Edit::EditService::Get()->getProject();
    auto shown = project.getOrCreateScene(2);
    shown->videoRate = 30;
    shown->videoScale = 1;
    shown->audioRate = 48000;
    // Frames 0 to 99 at 30 per second last about 3.3 seconds, which covers the stretch from 0.5 to
    // 1.5 seconds that is read below.
    auto object = shown->createEmptyObject(0, 0, 99);
    auto tone = std::make_shared<AudioKit::ToneInput>();
    object->effects.push_back(tone);
    object->effects.push_back(
        Effect::EffectService::Get()->findEffect(Effect::AudioOutput::kName).createEffect());
    shown->updateLayerObjectList();

    // Half a second into the scene, across the first block's end.
    const Cache::AudioPosition at{24000, 48000};
    sounds.preLoad("*2", 0, at, 48000, 0.0, 1.0);
    std::unique_ptr<Media::AudioBuffer> heard = sounds.getAudioBuffer("*2", 0, at, 48000, 0.0, 1.0);
    ASSERT_NE(heard, nullptr);
    ASSERT_EQ(heard->getLength(), 48000u);
    int failures = 0;
    for (uint32_t i = 0; i < 48000; ++i) {
        const float want = tone->tone.left(24000 + i, 48000);
        // The order of the conditions matters: `failures` rises for wrong samples alone, and the
        // first three are printed while the rest are merely counted.
        if (std::abs(heard->getBuffer(0)[i] - want) > 1e-6f && ++failures <= 3)
            ADD_FAILURE() << "sample " << i << ": " << heard->getBuffer(0)[i] << " expected " << want;
    }
    EXPECT_EQ(failures, 0);

    // An edit-preview frame of another scene than the scene preview shows drops the scene's sound.
    audio.scenePreviewShown = true;
    project.previewScene = 2;
    // Sent to the audio worker this time, for scene 0 while the preview shows scene 2, which
    // matches the case that drops images in the video test.
    audio.requestRenderingFrame(Render::EditPreview, 0, 0, [](int32_t, Media::AudioBuffer&) {});
    audio.frameThread().flush();
    // A dropped sound differs from a dropped image: the cache still returns a buffer, but it is
    // silent.
    heard = sounds.getAudioBuffer("*2", 0, at, 100, 0.0, 1.0);
    ASSERT_NE(heard, nullptr);
    EXPECT_TRUE(std::all_of(heard->getBuffer(0), heard->getBuffer(0) + 100, [](float v) { return v == 0; }));
    Cache::CacheService::Get()->setSceneSource(nullptr);
    audio.frameThread().flush();
}

// Sizes are passed in separately, so 1 x 1 images can stand for large ones. With a limit of 1000,
// a 600 and b 300 fit; after a is read, adding c 300 makes 1200 and b goes, leaving 900. Without
// the read a goes, leaving 600.
TEST_F(RenderVideoWorkerTest, TheResourceCacheKeepsTheMostRecentlyUsedImagesWithinItsPixelLimit) {
    auto image = [] { return std::make_shared<Media::ResourceBuffer>(1u, 1u); };
    // Steps: "+key size" adds, "?key" reads (moves it to the front).
    struct Case {
        const char* name;
        int64_t limit;
        std::vector<std::string> steps;
        std::vector<std::string> kept;
        int64_t total;
    };
    const Case cases[] = {
        {"limit 0 evicts everything, the new image included", 0, {"+a 1", "+b 5"}, {}, 0},
        {"an image larger than the limit goes with every other", 100, {"+a 50", "+big 101"}, {}, 0},
        {"a read makes the other the least recently used",
         1000,
         {"+a 600", "+b 300", "?a", "+c 300"},
         {"a", "c"},
         900},
        {"without the read the oldest goes", 1000, {"+a 600", "+b 300", "+c 300"}, {"b", "c"}, 600},
        {"the same key twice counts once", 1000, {"+a 600", "+a 300"}, {"a"}, 300},
        {"a total equal to the limit evicts nothing", 900, {"+a 600", "+b 300"}, {"a", "b"}, 900},
        {"a negative limit keeps nothing", -5, {"+a 1"}, {}, 0},
        {"a size past the signed range is evicted", 1000, {"+a 10", "+b 18446744073709551615"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render::ResourceCache cache(c.limit);
        std::map<std::string, std::shared_ptr<Media::ResourceBuffer>> added;
        for (const std::string& step : c.steps) {
            // For "+a 600" the blank is at index 2, so the key is one character from index 1. A
            // "?a" step has no blank and the key is the rest of the string.
            const std::size_t blank = step.find(' ');
            const std::string key =
                step.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
            if (step[0] == '+') {
                added[key] = image();
                // Parsed as unsigned because one case uses 18446744073709551615, the largest
                // 64-bit value. Taken as signed it would be -1 and bring a total of 10 down to 9,
                // whereas the case expects both images to be evicted.
                cache.add("cache:" + key, added[key], std::stoull(step.substr(blank + 1)));
            } else {
                cache.getBuffer("cache:" + key);
            }
        }
        EXPECT_EQ(cache.size(), c.kept.size());
        EXPECT_EQ(cache.total(), c.total);
        for (const std::string& key : c.kept)
            EXPECT_EQ(cache.getBuffer("cache:" + key), added[key]) << key;
        EXPECT_EQ(cache.getBuffer("absent"), nullptr);
        // Handed-out images outlive the cache.
        std::shared_ptr<Media::ResourceBuffer> held =
            c.kept.empty() ? nullptr : cache.getBuffer("cache:" + c.kept[0]);
        cache.clear();
        EXPECT_EQ(cache.total(), 0);
        EXPECT_EQ(cache.size(), 0u);
        if (held != nullptr) {
            // Clearing the cache gives up its own reference and leaves these two.
            EXPECT_EQ(held.use_count(), 2); // `held` and `added`
        }
    }
}

TEST_F(RenderVideoWorkerTest, RemovedRequestsGiveTheirRecordsBack) {
    RenderKit::checkRequestRemoval(*worker_);
}

} // namespace
