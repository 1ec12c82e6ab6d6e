#pragma once

#include "Platform/GLib/GObjectHolder.h"
#include "tests/unit/Support/MainQueuePump.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vek::test {

// A new connection of its own to the session bus of the test (dbus-run-session).
GObjectHolder<GDBusConnection> newBusConnection();

// Calls the bus from `connection` and runs the default main context until the
// answer is in. The bus answers after routing everything `connection` sent
// before, and what it delivered to `connection` before its answer has been
// dispatched by then: a signal another connection sent, once that connection
// made its own round trip, has been heard or dropped.
bool busRoundTrip(GDBusConnection* connection);

// An object of a service of ours on the test's bus: the first interface of `xml`
// at `path` on `connection` (which outlives it), its calls going to `handle`,
// under the bus name `name`. The constructor runs the main queue until the bus
// has given the name (owned() says whether it did); the destructor gives the
// name up and withdraws the object.
class BusServiceObject {
public:
    using Handler = std::function<void(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)>;

    BusServiceObject(GDBusConnection* connection, const char* xml, const char* path, const char* name,
                     GBusNameOwnerFlags flags, Handler handle);
    ~BusServiceObject();
    BusServiceObject(const BusServiceObject&) = delete;
    BusServiceObject& operator=(const BusServiceObject&) = delete;

    [[nodiscard]] bool owned() const noexcept { return owned_; }

    // Internals for the C callbacks.
    void call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        handle_(method, parameters, invocation);
    }
    void nameAcquired() { owned_ = true; }

private:
    GDBusConnection* connection_;
    Handler handle_;
    unsigned objectId_ = 0;
    unsigned nameId_ = 0;
    bool owned_ = false;
};

// A notification service of our own on the test's bus: owns
// org.freedesktop.Notifications, records Notify and CloseNotification, and
// sends the service's signals on request.
class MockNotificationServer {
public:
    struct Notify {
        std::string appName;
        std::uint32_t replacesId;
        std::string icon;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        GVariant* hints;  // a{sv}, owned by the server
        std::int32_t timeout;
        std::uint32_t id;  // what the server answered
    };

    explicit MockNotificationServer(std::set<std::string> capabilities);
    ~MockNotificationServer();

    [[nodiscard]] const std::vector<Notify>& notifies() const { return notifies_; }
    [[nodiscard]] const std::vector<std::uint32_t>& closed() const { return closed_; }
    [[nodiscard]] std::string hintString(const Notify& n, const char* key) const;
    [[nodiscard]] bool hasHint(const Notify& n, const char* key) const;
    // The reason of the NotificationClosed that follows a CloseNotification (3: closed on request).
    void setCloseReason(std::uint32_t reason) { closeReason_ = reason; }

    // Calls the server from `client` and runs the default main context until the
    // answer is in. The server handles calls in the order they came, and its
    // answer follows what it sent before: every call `client` made earlier has
    // been handled, and every answer and signal of the server before it has been
    // dispatched on `client`'s side.
    bool roundTrip(GDBusConnection* client);

    void actionInvoked(std::uint32_t id, const std::string& key);
    void notificationClosed(std::uint32_t id, std::uint32_t reason);
    void notificationReplied(std::uint32_t id, const std::string& text);

    // Internals for the C callbacks.
    void handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

private:
    void emit(const char* signal, GVariant* parameters);

    std::set<std::string> capabilities_;
    GObjectHolder<GDBusConnection> connection_;
    std::optional<BusServiceObject> object_;
    std::uint32_t nextId_ = 1;
    std::uint32_t closeReason_ = 3;
    std::vector<Notify> notifies_;
    std::vector<std::uint32_t> closed_;
};

}  // namespace vek::test
