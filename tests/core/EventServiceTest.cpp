// The event service: listener lists changed while they are called, event commands and their receiver
// slots, and event tasks handed back from its worker to the main thread.

#include "core/app/EventService.h"
#include "core/thread/MainThread.h"

#include "TaskGate.h"
#include "ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <any>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Event::EventCommandType;
using Event::EventService;
using Test::Gate;

// A window or service that listens.
class Window : public Event::EventInstance {
public:
    using Event::EventInstance::addListener;
    using Event::EventInstance::setCommandReceiver;
};

class EventServiceTest : public ::testing::Test {
protected:
    // Posting only queues the command. Processing it on the calling thread right away means that
    // its effects can be checked as soon as this returns.
    void postAndProcess(int32_t code, std::any payload = {}) {
        System::MainThread::postEventCommand(code, std::move(payload));
        mainThread.processPending();
    }

    ::Test::ThreadLogCapture log;
    // The order of the members matters: the service is released before the main thread object it
    // posts to, and the log goes last, so it still captures what the others report while ending.
    // The reference below needs the holder to exist already.
    System::MainThread mainThread;
    System::Singleton<EventService>::Holder holder;
    EventService& service = *EventService::Get();
};

TEST_F(EventServiceTest, DestroyedOwnerLeavesEveryListTheOthersKeepTheirOrder) {
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Window>> windows;
    for (std::string name : {"a", "b", "c"}) {
        auto window = std::make_unique<Window>();
        // The name is captured by value because the loop variable changes before the listener
        // runs.
        window->addListener(service.cursorFrame,
                            [&, name](int frame) { calls.push_back(name + std::to_string(frame)); });
        window->addListener(service.selectObject, [&, name] { calls.push_back(name + " select"); });
        window->addListener(service.playState, [&, name](int preview, bool playing) {
            calls.push_back(name + " play " + std::to_string(preview) + (playing ? "+" : "-"));
        });
        windows.push_back(std::move(window));
    }
    // Destroying the window is all it takes: its listeners must leave all three lists without an
    // explicit removal.
    windows[1].reset();
    service.cursorFrame.notify(10);
    service.selectObject.notify();
    service.playState.notify(1, true);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"a10", "c10", "a select", "c select", "a play 1+", "c play 1+"}));
    // The entry is really gone from the list, not just skipped when called.
    EXPECT_EQ(service.cursorFrame.size(), 2u);
}

TEST_F(EventServiceTest, ListenersMayChangeTheListTheyAreCalledFrom) {
    struct Context {
        EventService& service;
        std::vector<std::unique_ptr<Window>>& owners;
        std::vector<int>& calls;
    };
    // `first` holds the calls made during the notification in which the change happens, `second`
    // those of the next one. Listeners record their index, 0 to 3.
    struct Case {
        const char* name;
        int trigger; // the listener that changes the list, once
        std::function<void(Context&)> change;
        std::vector<int> first;
        std::vector<int> second;
    };
    // The rules behind the rows: a listener removed before its turn is not called any more, even
    // in the running pass, while one that is added waits for the next pass. In the last row, 0 and
    // 1 run, then 1 destroys 3 and notifies again, which calls 0, 1 and 2; the outer pass then
    // goes on with 2. That gives 0, 1, 0, 1, 2, 2.
    const std::vector<Case> cases = {
        {"removes itself",
         1,
         [](Context& c) { c.service.removeInstance(c.owners[1].get()); },
         {0, 1, 2, 3},
         {0, 2, 3}},
        {"destroys its own owner", 1, [](Context& c) { c.owners[1].reset(); }, {0, 1, 2, 3}, {0, 2, 3}},
        {"removes a later one",
         1,
         [](Context& c) { c.service.removeInstance(c.owners[2].get()); },
         {0, 1, 3},
         {0, 1, 3}},
        {"removes an earlier one", 2, [](Context& c) { c.owners[0].reset(); }, {0, 1, 2, 3}, {1, 2, 3}},
        {"adds one",
         1,
         [](Context& c) {
             // This listener runs after the change function has returned, so it captures the
             // vector itself and not the parameter c. The 9 sets it apart from the original four.
             c.owners[3]->addListener(c.service.cursorFrame, [&calls = c.calls](int) { calls.push_back(9); });
         },
         {0, 1, 2, 3},
         {0, 1, 2, 3, 9}},
        {"fires the list again and removes a later one inside",
         1,
         [](Context& c) {
             c.owners[3].reset();
             c.service.cursorFrame.notify(0);
         },
         {0, 1, 0, 1, 2, 2},
         {0, 1, 2}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<std::unique_ptr<Window>> owners;
        std::vector<int> calls;
        Context context{service, owners, calls};
        bool changed = false;
        for (int i = 0; i < 4; ++i) {
            owners.push_back(std::make_unique<Window>());
            owners.back()->addListener(service.cursorFrame, [&, i](int) {
                calls.push_back(i);
                if (i == testCase.trigger && !changed) {
                    // Set before the change is made, because the nested notification reaches this
                    // same listener again and would otherwise recurse without end.
                    changed = true;
                    testCase.change(context);
                }
            });
        }
        service.cursorFrame.notify(1);
        EXPECT_EQ(calls, testCase.first);
        calls.clear();
        service.cursorFrame.notify(2);
        EXPECT_EQ(calls, testCase.second);
        owners.clear();
        // No entry may linger after removals made during a pass, and the next case has to start
        // from an empty list.
        EXPECT_EQ(service.cursorFrame.size(), 0u);
    }
}

// The payload 25 is the frame. The preview number comes from the command code: the Main commands
// give 1 and the Scene commands give 2. WaveformUpdate is posted with the same payload, but its
// listeners take no arguments.
TEST_F(EventServiceTest, FrameCommandsReachTheirListsWithTheRenderTaskType) {
    std::vector<std::string> calls;
    Window window;
    window.addListener(service.previewFrame, [&](int preview, int frame) {
        calls.push_back("preview " + std::to_string(preview) + " " + std::to_string(frame));
    });
    window.addListener(service.audioLevel, [&](int preview, int frame) {
        calls.push_back("audio " + std::to_string(preview) + " " + std::to_string(frame));
    });
    window.addListener(service.waveformUpdate, [&] { calls.push_back("waveform"); });
    const std::vector<std::pair<EventCommandType, std::string>> cases = {
        {EventCommandType::MainPreviewFrame, "preview 1 25"},
        {EventCommandType::MainAudioLevel, "audio 1 25"},
        {EventCommandType::ScenePreviewFrame, "preview 2 25"},
        {EventCommandType::SceneAudioLevel, "audio 2 25"},
        {EventCommandType::WaveformUpdate, "waveform"},
    };
    for (const auto& [code, expected] : cases) {
        // Comparing with a list of exactly one entry also proves that a command reaches no list
        // but its own.
        calls.clear();
        postAndProcess(static_cast<int32_t>(code), 25);
        EXPECT_EQ(calls, std::vector<std::string>{expected}) << static_cast<int>(code);
    }
}

TEST_F(EventServiceTest, UnknownCodeWarnsAndFreesItsPayload) {
    for (int32_t code : {15, -1, 1000}) {
        // The token is moved into the command, so the payload is its only owner, and the weak
        // pointer expires just when that payload is destroyed. The other payload tests watch
        // theirs in the same way.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        postAndProcess(code, std::move(token));
        EXPECT_TRUE(watch.expired()) << code;
    }
    auto entries = log.entries();
    // One warning for each of the three codes and nothing else in the log.
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries)
        EXPECT_EQ(entry,
                  (::Test::ThreadLogCapture::Entry{"WARN", "Event::EventService::processEventCommandMessage",
                                                   "unknown EventCommandType."}));
}

TEST_F(EventServiceTest, ReceiverSlotsBelongToTheirOwner) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // The code 10 is UpdateWindowLayout, as the receiver set below shows. At this point its slot
    // is still empty.
    postAndProcess(10, std::move(token));
    EXPECT_TRUE(watch.expired()) << "an empty slot drops the payload";
    EXPECT_TRUE(log.contains({"VERBOSE", "Event::EventService::processEventCommandMessage",
                              "no receiver for EventCommandType 10."}));

    std::vector<std::string> received;
    {
        Window windowService;
        windowService.setCommandReceiver(EventCommandType::UpdateWindowLayout, [&](std::any& payload) {
            // any_cast throws unless the payload holds exactly a std::string, so whoever posts the
            // command and its receiver have to agree on the type.
            received.push_back(std::any_cast<std::string>(payload));
        });
        EXPECT_TRUE(service.hasCommandReceiver(EventCommandType::UpdateWindowLayout));
        postAndProcess(10, std::string("layout"));
    }
    EXPECT_FALSE(service.hasCommandReceiver(EventCommandType::UpdateWindowLayout));
    // The slot was emptied when its window was destroyed. A receiver left behind would now run
    // with an owner that is gone.
    postAndProcess(10, std::string("late"));
    EXPECT_EQ(received, std::vector<std::string>{"layout"});

    Window other;
    // Not every code has a receiver slot: for these, known or not, the call is refused with an
    // exception and not silently ignored.
    for (int32_t code : {0, 1, 2, 3, 4, 7, 15, -1})
        EXPECT_THROW(other.setCommandReceiver(static_cast<EventCommandType>(code), [](std::any&) {}),
                     std::invalid_argument)
            << code;
}

TEST_F(EventServiceTest, EventTaskOfACodeReplacesTheOneStillQueued) {
    Gate gate;
    // Keeps the worker busy until the gate opens, so that the three tasks below meet in the queue.
    // Without it the worker could run the first before the second is posted, and nothing would be
    // replaced.
    service.worker.postTask(99, gate.task());
    std::vector<int> ran; // written on the worker, read after flush
    for (int i = 1; i <= 3; ++i)
        service.postEventTask(EventCommandType::UpdateHistogram, [&ran, i] { ran.push_back(i); });
    int delivered = 0;
    Window histogram;
    histogram.setCommandReceiver(EventCommandType::UpdateHistogram, [&](std::any&) { ++delivered; });
    gate.open();
    // The order is needed: flush waits for the worker, which queues the finished task's command
    // for the main thread, and only then can processPending deliver it. It also makes reading
    // `ran` here free of a race.
    service.worker.flush();
    mainThread.processPending();
    EXPECT_EQ(ran, std::vector<int>{3});
    // A replaced task sends no command either, so three posts lead to a single delivery.
    EXPECT_EQ(delivered, 1);
}

TEST_F(EventServiceTest, FailingEventTaskIsThrownAgainOnTheMainThread) {
    bool outputEnded = false;
    Window output;
    output.setCommandReceiver(EventCommandType::OutputFileEnd, [&](std::any&) { outputEnded = true; });
    // The two tasks use different codes, so neither replaces the other in the queue.
    service.postEventTask(EventCommandType::WaveformUpdate,
                          [] { throw std::runtime_error("waveform failed"); });
    service.postEventTask(EventCommandType::OutputFileEnd, [] {});
    service.worker.flush();
    try {
        // The exception was caught and logged on the worker, and it surfaces here, in the thread
        // that processes the commands.
        mainThread.processPending();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "waveform failed");
    }
    EXPECT_TRUE(log.contains(
        {"ERROR", "Worker::WorkerThread::processTask", "[EventTaskWorker] exception.\nwaveform failed"}));
    // The throw ended the first call, so a second one handles whatever was still queued.
    mainThread.processPending();
    EXPECT_TRUE(outputEnded) << "the worker and the queue go on";
}

TEST_F(EventServiceTest, SentCommandRunsOnTheMainThreadWhileTheSenderWaits) {
    struct Image {
        int width = 0;
        std::thread::id copiedOn;
    };
    Window clipboard;
    clipboard.setCommandReceiver(EventCommandType::SetClipboardImage, [](std::any& payload) {
        // The payload is a pointer, so the receiver works directly on the sender's image and its
        // changes need no reply message.
        Image* image = std::any_cast<Image*>(payload);
        image->copiedOn = std::this_thread::get_id();
        image->width *= 2;
    });
    std::future<Image> sender = std::async(std::launch::async, [] {
        Image image{320, {}};
        // Passing the address of a local variable works only because the call does not return
        // before the receiver has run. With a posted command the image could be gone by then.
        EXPECT_TRUE(System::MainThread::sendEventCommand(EventCommandType::SetClipboardImage, &image));
        System::MainThread::requestQuit();
        return image;
    });
    // Runs the receiver on this thread until the sender asks to quit. Calling sender.get() first
    // would deadlock, as each side would wait for the other.
    mainThread.run();
    Image image = sender.get();
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.copiedOn, std::this_thread::get_id());
}

TEST(EventServiceRelease, StopsTheWorkerFirstAndDropsQueuedTasks) {
    ::Test::ThreadLogCapture log;
    System::MainThread mainThread;
    // Acquired and released by hand, without the fixture, because the release itself is what is
    // tested and has to happen in the middle of the test.
    System::Singleton<EventService>::acquire();
    EventService& service = *EventService::Get();
    auto listener = std::make_unique<Window>();
    listener->addListener(service.applicationEnd, [] {});

    std::promise<void> entered;
    Gate gate;
    service.worker.postTask(99, [&entered, task = gate.task()] {
        entered.set_value();
        task();
    });
    // Once this returns, the worker is certainly inside the blocking task, so the task posted next
    // can only wait in the queue.
    entered.get_future().wait();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    service.postEventTask(EventCommandType::UpdateHistogram,
                          [token] { ADD_FAILURE() << "ran after release"; });
    // The queued task now holds the only reference, so the token expires exactly when that task is
    // destroyed.
    token.reset();

    // Opens the gate once the release has begun stopping the worker; the worker object lives until
    // that stop returns, which needs the gate open.
    std::thread opener([&service, &gate] {
        while (service.worker.isRunning())
            std::this_thread::yield();
        gate.open();
    });
    // Blocks until the running task ends, which is why the gate has to be opened from another
    // thread. The reference `service` must not be used after this.
    System::Singleton<EventService>::release();
    opener.join();
    EXPECT_EQ(EventService::Get(), nullptr);
    // The queued task was destroyed together with its captures and did not stay behind in the
    // stopped worker.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(mainThread.processPending(), 0u) << "the dropped task posted nothing";
    listener.reset(); // outlived the service: must not touch it
}

} // namespace
