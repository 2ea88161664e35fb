// Error boxes posted from other threads reach the main thread through the event service and show
// there; without a display their text goes to standard error and the log.

#include "dialog/ErrorBox.h"

#include "core/app/Application.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "core/log/Log.h"
#include "core/thread/MainThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class PostErrorTest : public ::testing::Test {
protected:
    PostErrorTest() {
        System::Log::setSink([this](const System::LogLevel& level, const char* place, const char* text) {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(level.name) + " " + place + " " + text);
        });
    }
    ~PostErrorTest() override { System::Log::setSink(nullptr); }

    // Runs `post` on another thread, then what it posted on this one; returns standard error.
    template <class Post> std::string postAndShow(Post post) {
        std::thread(post).join();
        testing::internal::CaptureStderr();
        EXPECT_EQ(mainThread.processPending(), 1u);
        return testing::internal::GetCapturedStderr();
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    System::MainThread mainThread;
    System::Singleton<Event::EventService>::Holder eventService;
};

TEST_F(PostErrorTest, PostedErrorIsShownUnformatted) {
    std::string err = postAndShow([] { Dialog::postError("%s を読めません (%d%%)", "rate 100%d", 5); });
    EXPECT_EQ(err, "Tavrin Fendra2\nrate 100%d を読めません (5%)\n");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR Dialog::showError show error dialog.\nrate 100%d を読めません (5%)"),
              lines.end());
}

TEST_F(PostErrorTest, PostedExceptionIsShownAndTheProgramGoesOn) {
    std::string err = postAndShow([] { Dialog::postException(std::out_of_range("invalid map<K, T> key")); });
    EXPECT_EQ(err, System::Application::exceptionCaption() + "\ninvalid map<K, T> key\n");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR Dialog::showException show exception dialog.\ninvalid map<K, T> key"),
              lines.end());
}

} // namespace
