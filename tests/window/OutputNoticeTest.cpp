// The export notice: one notice at a time, gone at the end of the program; and the real desktop side
// against a private session bus with a notification service of the test's own.

#include "window/OutputNotice.h"
#include "core/app/EventService.h"
#include "core/thread/MainThread.h"
#include "platform/DesktopNotice.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The notice is tested first with functions in place of the desktop, which log each show and
// close, and then over D-Bus against a real daemon. For the second part PrivateBus spawns the
// daemon and reads its address, DBUS_SESSION_BUS_ADDRESS leads the program there, and
// FakeNotifications owns the service name and answers from its own thread. In both parts the
// applicationEnd event takes the notice away.
extern char** environ;

namespace {

class OutputNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainThread_.emplace();
        events_.emplace();
    }
    void TearDown() override {
        // The notice goes first, while the functions that close it are still installed; then those
        // functions are dropped, because they hold a pointer to this fixture.
        Window::removeOutputNotice();
        Window::setOutputNoticeDesktop({});
        events_.reset();
        mainThread_.reset();
    }
    void record() {
        Window::setOutputNoticeDesktop(
            {[this](const std::string& title, const std::string& text, int32_t ms) {
                 calls.push_back("show " + title + " / " + text + " / " + std::to_string(ms));
                 // Ids start at 1, since 0 is what a show returns when no notice came up.
                 return ++lastId;
             },
             [this](uint32_t id) { calls.push_back("close " + std::to_string(id)); }});
    }

    std::optional<System::MainThread> mainThread_;
    std::optional<System::Singleton<Event::EventService>::Holder> events_;
    std::vector<std::string> calls;
    uint32_t lastId = 0;
};

TEST_F(OutputNoticeTest, ASecondNoticeReplacesTheFirstAndTheEndOfTheProgramRemovesIt) {
    record();
    const std::string shown = "show Tavrin Fendra2 / ファイル出力が完了しました / 5000";
    Window::showOutputNotice();
    Window::showOutputNotice();
    // The first show got id 1; the second closes it before showing its own, which gets id 2.
    EXPECT_EQ(calls, (std::vector<std::string>{shown, "close 1", shown}));
    EXPECT_TRUE(Window::isOutputNoticeShown());

    Event::EventService::Get()->applicationEnd.notify();
    EXPECT_FALSE(Window::isOutputNoticeShown());
    EXPECT_EQ(calls.back(), "close 2");
    // Nothing is shown: nothing to remove.
    Window::removeOutputNotice();
    Event::EventService::Get()->applicationEnd.notify();
    // Still show, close 1, show, close 2: neither the removal nor the second end event added a
    // call.
    EXPECT_EQ(calls.size(), 4u);

    // A later event service (a restart of the services) gets its own listener.
    events_.reset();
    // The listener on the old service went with it, so the next show has to register on this one;
    // otherwise the notice with id 3 would never be closed.
    events_.emplace();
    Window::showOutputNotice();
    Event::EventService::Get()->applicationEnd.notify();
    EXPECT_EQ(calls.back(), "close 3");
    EXPECT_FALSE(Window::isOutputNoticeShown());
}

// ---- The session bus ----------------------------------------------------------------------------

// dbus-daemon on a socket of its own, stopped with the object.
class PrivateBus {
public:
    // Starts the daemon and waits until it has printed its address. On failure address() stays
    // empty, which the test takes as a reason to skip.
    explicit PrivateBus(const std::filesystem::path& folder) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        const std::string address = "--address=unix:path=" + (folder / "bus").string();
        // The daemon inherits the pipe's write end under the same number, so the number can be
        // passed as text.
        const std::string print = "--print-address=" + std::to_string(pipeFds[1]);
        const char* argv[] = {"dbus-daemon",   "--session",   "--nofork",
                              address.c_str(), print.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const int spawned =
            posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end must go, or the read below would never see the end of
        // the pipe if the daemon died without printing.
        close(pipeFds[1]);
        if (spawned != 0) {
            // After a failed spawn the pid is unspecified, and the destructor must not signal it.
            pid_ = 0;
            close(pipeFds[0]);
            return;
        }
        char buffer[512];
        std::string line;
        ssize_t got = 0;
        // The address may arrive in pieces, so reading goes on until a newline, the end of the
        // pipe or an error.
        while (line.find('\n') == std::string::npos && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<std::size_t>(got));
        close(pipeFds[0]);
        address_ = line.substr(0, line.find('\n'));
    }
    ~PrivateBus() {
        // The check matters because kill with pid 0 would signal the test's whole process group.
        // Waiting afterwards reaps the child and makes sure that it has ended.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

// Answers Notify with id 7 and records what it was asked, on a thread of its own.
class FakeNotifications {
public:
    explicit FakeNotifications(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection may be closed by its owner, unlike a shared one, but it has to be
        // registered with the bus by hand.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        // The steps stop at the first failure. Without queueing, any answer but primary owner
        // means that the name belongs to another connection or the request failed, and then no
        // thread starts.
        if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_error_free(&error);
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~FakeNotifications() {
        // The thread uses the connection, so it is stopped and joined before the connection is
        // closed; a private connection must be closed before its last reference is dropped.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (connection_ != nullptr) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    // The thread starts only after every step of the constructor has succeeded, so a joinable
    // thread means that the name is owned.
    bool ready() const { return thread_.joinable(); }
    std::vector<std::string> calls() {
        // Returns a copy under the lock, as the service thread may be appending.
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Reads one argument and moves on. Another type gives an empty string but is stepped over all
    // the same, so the later arguments stay in line. The text belongs to the message and is copied
    // into the result.
    static std::string nextString(DBusMessageIter& it) {
        const char* text = "";
        if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&it, &text);
        dbus_message_iter_next(&it);
        return text;
    }

    void handle(DBusMessage* message) {
        const char* interface = "org.freedesktop.Notifications";
        DBusMessage* reply = nullptr;
        DBusMessageIter it;
        if (dbus_message_is_method_call(message, interface, "Notify") &&
            dbus_message_iter_init(message, &it)) {
            // The iterator walks the arguments in their fixed order, so each one that is not
            // recorded still has to be stepped over.
            std::string call = "Notify " + nextString(it);
            dbus_message_iter_next(&it); // replaces id
            dbus_message_iter_next(&it); // icon
            call += " / " + nextString(it);
            call += " / " + nextString(it);
            dbus_message_iter_next(&it); // actions
            dbus_message_iter_next(&it); // hints
            dbus_int32_t timeout = 0;
            if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32)
                dbus_message_iter_get_basic(&it, &timeout);
            call += " / " + std::to_string(timeout);
            reply = dbus_message_new_method_return(message);
            const dbus_uint32_t id = 7;
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            // The call is recorded before the reply goes out, so a client that has its answer
            // finds the call in the list. The lock ends with this branch, ahead of the sending.
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        } else if (dbus_message_is_method_call(message, interface, "CloseNotification")) {
            dbus_uint32_t id = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            reply = dbus_message_new_method_return(message);
            std::lock_guard lock(mutex_);
            calls_.push_back("CloseNotification " + std::to_string(id));
        }
        // Other messages, such as the bus's own signals, leave reply null and get no answer.
        if (reply != nullptr) {
            dbus_connection_send(connection_, reply, nullptr);
            dbus_connection_flush(connection_);
            dbus_message_unref(reply);
        }
    }

    void run() {
        // Each wait lasts at most 20 ms, so stop_ is noticed soon; a lost connection returns false
        // and ends the loop too.
        while (!stop_ && dbus_connection_read_write(connection_, 20)) {
            // One read can bring in several messages, so the queue is emptied before the next
            // wait. Each popped message is owned here and released after handling.
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                handle(message);
                dbus_message_unref(message);
            }
        }
    }

    DBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST_F(OutputNoticeTest, NoticesGoToTheSessionBusAndFailuresAreQuiet) {
    // The test's thread and the service's thread both use libdbus, so its locking is set up before
    // the first call.
    dbus_threads_init_default();
    // The process id keeps test processes running side by side from sharing a socket path.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tavrin2-notice-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        // No bus at the named place, then a bus without a notification service: no notice, no failure.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "none").string()).c_str(), 1);
        EXPECT_EQ(Platform::DesktopNotice::show("t", "x", 5000), 0u);
        PrivateBus bus(folder);
        if (bus.address().empty())
            GTEST_SKIP() << "dbus-daemon could not be started";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        // The bus answers now, but nobody owns the notification name yet, so show still gives 0.
        EXPECT_EQ(Platform::DesktopNotice::show("t", "x", 5000), 0u);
        Platform::DesktopNotice::close(3);

        // Declared after the bus and so destroyed before it: the service disconnects while the
        // daemon still runs.
        FakeNotifications service(bus.address());
        ASSERT_TRUE(service.ready());
        Window::showOutputNotice();
        EXPECT_TRUE(Window::isOutputNoticeShown());
        Event::EventService::Get()->applicationEnd.notify();
        // The name appears twice, once as the application and once as the title. The closing call
        // carries 7, the id from the reply to Notify.
        EXPECT_EQ(service.calls(),
                  (std::vector<std::string>{
                      "Notify Tavrin Fendra2 / Tavrin Fendra2 / ファイル出力が完了しました / 5000",
                      "CloseNotification 7"}));
    }
    // Runs after the inner scope has stopped the daemon, whose socket lies in this folder.
    std::filesystem::remove_all(folder);
}

} // namespace
