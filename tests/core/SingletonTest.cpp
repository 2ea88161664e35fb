/*
 * Checks the lifetime of counted singletons: creation on first use, destruction on last release,
 * unwinding when a constructor throws, and replacement of a live instance. The service types write
 * to a shared event log, so a test can compare the exact order of construction and destruction;
 * tests that use the log clear it first. The window type keeps counters instead, which show how
 * often an instance was built and shown.
 */
#include "core/app/Singleton.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SingletonTests {

std::vector<std::string> events;
bool failNext = false;

template <int N> struct Service : System::SingletonAccess<Service<N>> {
    Service() {
        // Throws before the event is logged. The destructor of an object whose constructor threw
        // does not run, so a failed service leaves neither a "create" nor a "destroy" entry.
        if (failNext)
            throw std::runtime_error("start failed");
        events.push_back("create " + std::to_string(N));
    }
    ~Service() { events.push_back("destroy " + std::to_string(N)); }
};

struct Window {
    static constexpr const char* kSingletonName = "Component::EditComponent";
    static inline int created = 0;
    static inline int shown = 0;
    Window() { ++created; }
    void show() { ++shown; }
};

TEST(Singleton, HoldersReleaseInReverseOnFailure) {
    events.clear();
    try {
        System::Singleton<Service<1>>::Holder first;
        System::Singleton<Service<2>>::Holder second;
        EXPECT_NE(Service<2>::Get(), nullptr);
        failNext = true;
        System::Singleton<Service<3>>::Holder third;
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "start failed");
    }
    // The flag is shared by every Service<N>, so leaving it set would make the next service built
    // throw as well.
    failNext = false;
    const std::vector<std::string> expected = {"create 1", "create 2", "destroy 2", "destroy 1"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(Service<1>::Get(), nullptr);
    EXPECT_EQ(Service<3>::Get(), nullptr);
    // The failed start must not leave a count behind, or a later acquire would take the missing
    // instance for an existing one.
    EXPECT_EQ(System::Singleton<Service<3>>::count, 0);
}

TEST(Singleton, CountedAcquireDestroysOnLastRelease) {
    events.clear();
    System::Singleton<Service<4>>::acquire();
    System::Singleton<Service<4>>::acquire();
    EXPECT_EQ(System::Singleton<Service<4>>::count, 2);
    System::Singleton<Service<4>>::release();
    EXPECT_NE(Service<4>::Get(), nullptr);
    System::Singleton<Service<4>>::release();
    EXPECT_EQ(Service<4>::Get(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"create 4", "destroy 4"}));
}

TEST(Singleton, RecreateInstance) {
    ::Test::LogCapture log;
    try {
        System::Singleton<Window>::recreateInstance();
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        // The text names the class by kSingletonName, not by its C++ name Window.
        EXPECT_STREQ(error.what(), "singleton instance not created.\n\n[Place]\n"
                                   "System::Singleton<class Component::EditComponent>::recreateInstance()");
    }
    System::Singleton<Window>::Holder holder;
    Window* before = System::Singleton<Window>::instance;
    System::Singleton<Window>::recreateInstance();
    // Replacing the instance keeps the holder's claim: count stays 1 while created goes from 1 to
    // 2. The failed call above built nothing, and shown is 1 because the replacement is shown
    // once.
    EXPECT_EQ(System::Singleton<Window>::count, 1);
    EXPECT_EQ(Window::created, 2);
    EXPECT_EQ(Window::shown, 1);
    EXPECT_NE(System::Singleton<Window>::instance, nullptr);
    (void)before;
}

} // namespace SingletonTests
