/*
 * Sends desktop notices as blocking D-Bus method calls. Showing and closing take the same path:
 * find the bus address, open and register a private connection, build the message, then wait for
 * the reply. No connection or other state is kept between calls, so the id returned by the service
 * is all that ties a later close to its notice. Connections, messages and errors are held by
 * owning types, so every early return releases them.
 */
#include "platform/DesktopNotice.h"

#include "core/log/Log.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace Platform::DesktopNotice {
namespace {

constexpr const char* kPlace = "Platform::DesktopNotice";
constexpr int kReplyTimeoutMs = 1000;
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// libdbus wants a private connection closed explicitly before its last reference is dropped; a
// shared one must not be closed this way, so this deleter fits only connections from
// dbus_connection_open_private.
struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Pairs the init and free calls that libdbus requires around an error. The text is owned by the
// error, so it has to be used while this object lives.
struct Error {
    DBusError error;
    Error() { dbus_error_init(&error); }
    ~Error() { dbus_error_free(&error); }
    const char* text() const { return error.message != nullptr ? error.message : "unknown error"; }
};

// The session bus's address, without starting anything to find one.
std::string sessionAddress() {
    // A variable that is set but empty counts as unset, and the search goes on.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    // With XDG_RUNTIME_DIR set to /run/user/1000 the result is "unix:path=/run/user/1000/bus",
    // given only when a socket is there. A plain file of that name does not count.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + path;
    }
    return {};
}

// Gives a registered connection or null. The same error object serves both steps, which works
// because a successful open leaves it unset, as libdbus expects of an error passed in.
Connection connect() {
    const std::string address = sessionAddress();
    if (address.empty()) {
        System::Log::verbose(kPlace, "no session bus.");
        return nullptr;
    }
    Error error;
    Connection connection(dbus_connection_open_private(address.c_str(), &error.error));
    if (!connection) {
        System::Log::verbose(kPlace, "session bus: %s", error.text());
        return nullptr;
    }
    // A lost bus must not end the program.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    // The bus accepts method calls only from a registered client, so this comes before any
    // message. On failure the owning pointer closes the half-ready connection.
    if (!dbus_bus_register(connection.get(), &error.error)) {
        System::Log::verbose(kPlace, "session bus: %s", error.text());
        return nullptr;
    }
    return connection;
}

// Null stands for an error reply as well as for a timeout or lost connection; the reason is logged
// here, so callers need not log it again. The caller keeps ownership of `message`.
Message call(DBusConnection* connection, DBusMessage* message, const char* what) {
    Error error;
    Message reply(
        dbus_connection_send_with_reply_and_block(connection, message, kReplyTimeoutMs, &error.error));
    if (!reply)
        System::Log::verbose(kPlace, "%s: %s", what, error.text());
    return reply;
}

} // namespace

uint32_t show(const std::string& title, const std::string& text, int32_t timeoutMs) {
    Connection connection = connect();
    if (!connection)
        return 0;
    Message message(dbus_message_new_method_call(kService, kPath, kService, "Notify"));
    if (!message)
        return 0;
    // The title is sent twice, as the application's name and as the notice's heading.
    const char* appName = title.c_str();
    // Zero asks for a new notice instead of replacing an earlier one.
    const dbus_uint32_t replaces = 0;
    const char* icon = "";
    const char* summary = title.c_str();
    const char* body = text.c_str();
    const dbus_int32_t timeout = timeoutMs;
    DBusMessageIter arguments, actions, hints;
    dbus_message_iter_init_append(message.get(), &arguments);
    // The arguments must be appended in exactly the order and with the types of the Notify
    // signature. Basic values are passed by address, for strings the address of the pointer. Each
    // append fails only for want of memory, and `ok` then skips the rest.
    bool ok = dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &appName) &&
              dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &replaces) &&
              dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &icon) &&
              dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &summary) &&
              dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &body);
    // An empty array still has to be opened and closed, since its element type is part of the
    // signature: strings for the actions, string-to-variant entries for the hints.
    ok = ok && dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "s", &actions) &&
         dbus_message_iter_close_container(&arguments, &actions);
    ok = ok && dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
         dbus_message_iter_close_container(&arguments, &hints);
    ok = ok && dbus_message_iter_append_basic(&arguments, DBUS_TYPE_INT32, &timeout);
    if (!ok) {
        System::Log::verbose(kPlace, "Notify: out of memory.");
        return 0;
    }
    Message reply = call(connection.get(), message.get(), "Notify");
    if (!reply)
        return 0;
    Error error;
    dbus_uint32_t id = 0;
    // Fails when the reply does not begin with an unsigned 32-bit number; the closing
    // DBUS_TYPE_INVALID ends the list of expected arguments.
    if (!dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
        System::Log::verbose(kPlace, "Notify: %s", error.text());
        return 0;
    }
    return id;
}

void close(uint32_t id) {
    if (id == 0)
        return;
    Connection connection = connect();
    if (!connection)
        return;
    Message message(dbus_message_new_method_call(kService, kPath, kService, "CloseNotification"));
    const dbus_uint32_t value = id;
    if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID))
        return;
    // The reply carries nothing needed here; waiting for it lets a failure be logged before the
    // connection closes.
    call(connection.get(), message.get(), "CloseNotification");
}

} // namespace Platform::DesktopNotice
