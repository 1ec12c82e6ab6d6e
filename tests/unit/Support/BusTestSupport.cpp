/*
 * Gives tests a private session bus connection, a way to wait for the bus or a service to catch
 * up, and a mock notification service. Calls come in through a C callback with the
 * BusServiceObject as user data, which forwards them to its handler; for the mock that is
 * handle(), which records and answers them. Callbacks are dispatched on the default main context,
 * so waiting here means pumping that context, never blocking on a reply that this same thread has
 * to produce.
 */
#include "tests/unit/Support/BusTestSupport.h"

#include <chrono>
#include <stdexcept>

namespace vek::test {

namespace {

// A method call whose answer is waited for on the default main context (a
// blocking call would hold up a peer that answers on this thread).
bool callAndWait(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                 const char* method)
{
    // Lives on this stack frame and is filled in through the callback's pointer. `done` is
    // separate from `ok` so that a failed call ends the wait too.
    struct Answer {
        bool done = false;
        bool ok = false;
    } answer;
    g_dbus_connection_call(
        connection, destination, path, interface, method, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<Answer*>(data);
            // The error is not asked for, since callers only learn whether an answer came. A reply
            // is a reference of ours and has to be released.
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            pending->ok = reply != nullptr;
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
            pending->done = true;
        },
        &answer);
    // Longer than the call's own time limit: the callback never outlives `answer`.
    test::runMainQueueUntil([&] { return answer.done; }, std::chrono::seconds(10));
    return answer.ok;
}

}  // namespace

GObjectHolder<GDBusConnection> newBusConnection()
{
    GError* error = nullptr;
    const GFreeHolder<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (address == nullptr) {
        std::string message = error ? error->message : "no session bus";
        g_clear_error(&error);
        throw std::runtime_error("run these tests under dbus-run-session: " + message);
    }
    // A connection made from the address is not the process-wide shared one, so client and server
    // in one test have unique names of their own. The message bus flag makes GIO introduce the
    // connection to the bus, which is what gives it that name.
    GObjectHolder<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (connection == nullptr) {
        std::string message = error ? error->message : "cannot connect";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    return connection;
}

bool busRoundTrip(GDBusConnection* connection)
{
    // GetId takes no arguments and is answered by the bus itself, so no service has to be running.
    return callAndWait(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
}

namespace {

void onServiceCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer self)
{
    static_cast<BusServiceObject*>(self)->call(method, parameters, invocation);
}

// Only method calls have a handler; the interface offers no properties to read or write.
const GDBusInterfaceVTable serviceVTable = {onServiceCall, nullptr, nullptr, {}};

}  // namespace

// The object is registered before the name is requested, so a client that finds the name also
// finds the object. `xml` must parse and hold at least one interface, because the first is used
// straight away. `this` is the user data of both registrations, hence no copying.
BusServiceObject::BusServiceObject(GDBusConnection* connection, const char* xml, const char* path, const char* name,
                                   GBusNameOwnerFlags flags, Handler handle)
    : connection_(connection), handle_(std::move(handle))
{
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    objectId_ = g_dbus_connection_register_object(connection_, path, node->interfaces[0], &serviceVTable, this,
                                                  nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the node can go
    // now.
    g_dbus_node_info_unref(node);
    nameId_ = g_bus_own_name_on_connection(
        connection_, name, flags,
        [](GDBusConnection*, const char*, gpointer self) { static_cast<BusServiceObject*>(self)->nameAcquired(); },
        nullptr, this, nullptr);
    // There is no callback for a refused name: `owned_` then stays false and the wait ends at its
    // five-second limit.
    runMainQueueUntil([this] { return owned_; });
}

BusServiceObject::~BusServiceObject()
{
    // The reverse of the constructor: the name goes first, while the object behind it still
    // answers.
    g_bus_unown_name(nameId_);
    g_dbus_connection_unregister_object(connection_, objectId_);
}

namespace {

// GDBus checks incoming calls against these signatures before the handler sees them, so they must
// agree with the format strings in handle().
constexpr const char* serverXML = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

// The service object is made in the body, after the connection it uses, and its handler captures
// `this`. REPLACE takes the name from an owner that allows it; if the name is not won, the
// constructor throws, so no test talks to some other service.
MockNotificationServer::MockNotificationServer(std::set<std::string> capabilities)
    : capabilities_(std::move(capabilities)), connection_(newBusConnection())
{
    object_.emplace(connection_.get(), serverXML, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                    G_BUS_NAME_OWNER_FLAGS_REPLACE,
                    [this](const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                        handle(method, parameters, invocation);
                    });
    if (!object_->owned()) {
        throw std::runtime_error("the mock notification server did not get its name");
    }
}

// Withdrawing the object first means no further Notify can be recorded while the hints are
// released. The flush sends what is still queued before the connection goes.
MockNotificationServer::~MockNotificationServer()
{
    object_.reset();
    for (auto& n : notifies_) {
        g_variant_unref(n.hints);
    }
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void MockNotificationServer::handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)
{
    const std::string name = method;
    if (name == "GetCapabilities") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& c : capabilities_) {
            g_variant_builder_add(&list, "s", c.c_str());
        }
        // Building the tuple consumes the builder, so it needs no clearing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else if (name == "Notify") {
        Notify n{};
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        // The "&s" strings point into `parameters` and are copied below. The iterator and the
        // "@a{sv}" hints are ours: the iterator is freed here, the hints in the destructor.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &n.replacesId, &icon, &summary, &body, &actions,
                      &n.hints, &n.timeout);
        n.appName = app;
        n.icon = icon;
        n.summary = summary;
        n.body = body;
        const char* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) {
            n.actions.emplace_back(action);
        }
        g_variant_iter_free(actions);
        // A replacement keeps the id it names and uses up no new one: Notify calls replacing 0, 1
        // and 0 are answered 1, 1 and 2.
        n.id = n.replacesId != 0 ? n.replacesId : nextId_++;
        // Copies the hints pointer without taking another reference, so the destructor releases
        // each exactly once.
        notifies_.push_back(n);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
    } else if (name == "CloseNotification") {
        std::uint32_t id = 0;
        g_variant_get(parameters, "(u)", &id);
        closed_.push_back(id);
        // The empty answer is sent before the signal, so the caller sees its call succeed and then
        // hears NotificationClosed. The id is not checked against earlier Notify calls.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        notificationClosed(id, closeReason_);
    } else {
        // Only GetServerInformation gets here, as GDBus rejects methods the XML does not declare.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "mock", "vek", "1", "1.2"));
    }
}

bool MockNotificationServer::roundTrip(GDBusConnection* client)
{
    // Addresses the server by its unique name, so the call reaches this very connection whoever
    // owns the well-known name.
    return callAndWait(client, g_dbus_connection_get_unique_name(connection_.get()), "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "GetServerInformation");
}

std::string MockNotificationServer::hintString(const Notify& n, const char* key) const
{
    const char* value = nullptr;
    // Gives an empty string for a missing hint and for one that is not a string; hasHint() tells
    // whether the key is there at all.
    return g_variant_lookup(n.hints, key, "&s", &value) ? std::string(value) : std::string();
}

bool MockNotificationServer::hasHint(const Notify& n, const char* key) const
{
    // No expected type is given, so a hint of any type counts.
    GVariant* value = g_variant_lookup_value(n.hints, key, nullptr);
    if (value == nullptr) {
        return false;
    }
    g_variant_unref(value);
    return true;
}

void MockNotificationServer::emit(const char* signal, GVariant* parameters)
{
    // Without a destination the signal is broadcast to whoever subscribed. The flush hands it to
    // the bus before this returns, so a later round trip can be relied on to come after it.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void MockNotificationServer::actionInvoked(std::uint32_t id, const std::string& key)
{
    emit("ActionInvoked", g_variant_new("(us)", id, key.c_str()));
}

void MockNotificationServer::notificationClosed(std::uint32_t id, std::uint32_t reason)
{
    emit("NotificationClosed", g_variant_new("(uu)", id, reason));
}

void MockNotificationServer::notificationReplied(std::uint32_t id, const std::string& text)
{
    emit("NotificationReplied", g_variant_new("(us)", id, text.c_str()));
}

}  // namespace vek::test
