/*
 * Links the application to a push distributor over D-Bus, with one random token, fixed at
 * construction, tying registration, endpoint and messages together. Registering connects on first
 * use, picks a distributor, notes its unique bus name and sends Register without waiting. The
 * outcome then comes back in two steps: the reply to that call, and a separate NewEndpoint call
 * into the object offered here, with a timer bounding the wait between them. Callbacks that may
 * outlive the provider check a shared alive flag; the timer and the bus object hold a plain
 * pointer and are withdrawn by the destructor.
 */
#include "Platform/UserNotifications/Desktop/UnifiedPushProvider.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/RandomBytes.h"
#include "Platform/GLib/GObjectHolder.h"
#include "Platform/UserNotifications/Desktop/PushPayload.h"
#include "Platform/UserNotifications/Desktop/PushTokenFile.h"

#include <fcntl.h>
#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

namespace vek {
namespace {

constexpr const char* errorDomain = "VEKRemoteNotificationErrorDomain";
constexpr const char* connectorPath = "/org/unifiedpush/Connector";
constexpr const char* distributorPath = "/org/unifiedpush/Distributor";
constexpr const char* distributorInterface = "org.unifiedpush.Distributor1";
// The trailing dot is part of the match: a bus name must have a further element after it to count
// as a distributor.
constexpr const char* distributorPrefix = "org.unifiedpush.Distributor.";
// Counted from the successful reply to Register, not from the call itself, which has its own limit
// of 10 seconds.
constexpr unsigned endpointTimeoutSeconds = 30;

// GDBus checks incoming calls against this description before the handler runs, so the argument
// types here and the g_variant_get formats in handleConnectorCall must change together.
constexpr const char* connectorXML = R"(
<node>
  <interface name="org.unifiedpush.Connector1">
    <method name="Message">
      <arg type="s" name="token" direction="in"/>
      <arg type="ay" name="message" direction="in"/>
      <arg type="s" name="id" direction="in"/>
    </method>
    <method name="NewEndpoint">
      <arg type="s" name="token" direction="in"/>
      <arg type="s" name="endpoint" direction="in"/>
    </method>
    <method name="Unregistered">
      <arg type="s" name="token" direction="in"/>
    </method>
  </interface>
</node>)";

Error providerError(long code, std::string message)
{
    return Error(errorDomain, code, std::move(message));
}

// The distributor's messages are told apart by this token, so it must be unique:
// without kernel randomness none can be made, and the provider cannot run without one.
std::string newConnectionToken()
{
    auto token = randomUUIDString();
    if (!token) {
        std::fputs("vekshell: getrandom failed; cannot make the push connection token\n", stderr);
        std::abort();
    }
    return std::move(*token);
}

// The token kept in `file`: its first line, when that is a UUID's length.
std::optional<Data> readConnectionToken(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string token;
    // 36 is 32 hex digits and four hyphens. getline has dropped the newline, so the 37 bytes that
    // loadOrCreateConnectionToken writes pass. Only the length is checked; an empty or cut-off
    // first line counts as no token, which lets keepFirstPushToken replace the file.
    if (!in || !std::getline(in, token) || token.size() != 36) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
    return Data(bytes, bytes + token.size());
}

// Prefers a token already on disk, so that the distributor meets the same one on each run, and
// makes one only when the file yields none. Without a directory nothing is read or written.
std::string loadOrCreateConnectionToken(const std::optional<std::filesystem::path>& directory)
{
    if (!directory) {
        return newConnectionToken();
    }
    const auto file = *directory / "UnifiedPushToken";
    if (auto existing = readConnectionToken(file)) {
        return std::string(existing->begin(), existing->end());
    }
    // A folder that cannot be made needs no report here: the write below then fails and prints the
    // reason.
    std::error_code ignored;
    std::filesystem::create_directories(*directory, ignored);
    std::string token = newConnectionToken();
    // A named string because the span passed below only points into it; it has to live until the
    // write is done.
    const std::string line = token + '\n';
    auto kept = keepFirstPushToken(file, std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                                   readConnectionToken);
    if (!kept) {
        // The token still serves this run; the next one makes another.
        std::fprintf(stderr, "vekshell: cannot keep the push connection token in %s: %s\n", file.c_str(),
                     std::strerror(kept.error()));
    } else if (*kept) {
        // Another process stored its token after the read above. Taking that one over, and
        // dropping ours, keeps both processes on the token in the file.
        return std::string((*kept)->begin(), (*kept)->end());
    }
    return token;
}

// C entry point for calls on the connector object. `self` is the plain pointer given at
// registration, valid because the destructor unregisters the object.
void onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    static_cast<UnifiedPushProvider*>(self)->handleConnectorCall(sender, method, parameters, invocation);
}

// The property getter and setter stay null because connectorXML declares no properties.
const GDBusInterfaceVTable connectorVTable = {onMethodCall, nullptr, nullptr, {}};

}  // namespace

// The token initializer reads options_, so options_ must stay declared before token_ in the class.
// Disk access happens here; the bus is first touched in registerDevice.
UnifiedPushProvider::UnifiedPushProvider(Options options)
    : options_(std::move(options)), token_(loadOrCreateConnectionToken(options_.stateDirectory))
{
}

UnifiedPushProvider::~UnifiedPushProvider()
{
    *alive_ = false;
    // The timer's callback uses a plain pointer to this object and does not look at alive_, so it
    // has to be removed here.
    endpointTimeout_.reset();
    if (nameId_ != 0) {
        g_bus_unown_name(nameId_);
    }
    // connect can fail after the connection is made but before an object is registered, hence the
    // separate test for an id of 0.
    if (connection_ != nullptr) {
        if (objectId_ != 0) {
            g_dbus_connection_unregister_object(connection_.get(), objectId_);
        }
    }
}

// Opens the bus connection, offers the connector and asks for the application's name, blocking
// until the first two are done. Once a connection is held, further calls return at once. Code 40
// means no bus, 41 that the object could not be registered.
std::expected<void, Error> UnifiedPushProvider::connect()
{
    if (connection_ != nullptr) {
        return {};
    }
    GError* error = nullptr;
    if (options_.busAddress) {
        // A connection made from an address is a bare peer link unless flagged as a message bus
        // connection; the flag makes GDBus say Hello and receive the unique name that bus calls
        // need.
        connection_.reset(g_dbus_connection_new_for_address_sync(
            options_.busAddress->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
    } else {
        connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    }
    if (connection_ == nullptr) {
        std::string message = std::string("cannot reach the session bus: ") + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return std::unexpected(providerError(40, message));
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(connectorXML, nullptr);
    objectId_ = g_dbus_connection_register_object(connection_.get(), connectorPath, node->interfaces[0],
                                                  &connectorVTable, this, nullptr, &error);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go right away, on failure too.
    g_dbus_node_info_unref(node);
    if (objectId_ == 0) {
        std::string message = std::string("cannot offer the connector: ") + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return std::unexpected(providerError(41, message));
    }
    // Asked for after the object is registered, so that a caller who reaches the application by
    // this name finds the connector in place.
    nameId_ = g_bus_own_name_on_connection(connection_.get(), options_.applicationId.c_str(),
                                           G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    return {};
}

// A configured name is returned unchecked; registerDevice finds out whether it has an owner.
// Otherwise the bus is asked for its names, for up to 5 seconds, and a failed call gives none,
// just as a bus without distributors does.
std::optional<std::string> UnifiedPushProvider::findDistributor()
{
    if (options_.distributor) {
        return options_.distributor;
    }
    const GVariantHolder reply(g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus",
                                                           "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                                                           nullptr,
                                                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                           nullptr, nullptr));
    if (!reply) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    GVariantIter* names = nullptr;
    const char* name = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name)) {
        std::string candidate = name;
        // Keeps the smallest matching name, so the choice does not hang on the order the bus lists
        // them in: of "org.unifiedpush.Distributor.b" and "org.unifiedpush.Distributor.a", the
        // second is taken either way.
        if (candidate.rfind(distributorPrefix, 0) == 0 && (!found || candidate < *found)) {
            found = candidate;
        }
    }
    g_variant_iter_free(names);
    return found;
}

// The handler stays in place after the call, because a later NewEndpoint reports through it again.
void UnifiedPushProvider::answer(std::expected<Token, Error> outcome)
{
    if (handler_) {
        handler_(std::move(outcome));
    }
}

// Connects, finds the distributor and resolves its owner with blocking calls, then sends Register
// and returns. A new handler replaces the earlier one, and results still on their way from an
// earlier registration go to the new one.
void UnifiedPushProvider::registerDevice(RegistrationHandler handler)
{
    handler_ = std::move(handler);
    // Early failures are posted to the main queue, so the handler does not run inside
    // registerDevice. The task shares ownership of the flag, which lets it look at the flag after
    // the provider is gone.
    auto failLater = [this](Error error) {
        DispatchQueue::main().async([alive = alive_, this, error] {
            if (*alive) {
                answer(std::unexpected(error));
            }
        });
    };
    if (auto connected = connect(); !connected) {
        failLater(connected.error());
        return;
    }
    auto distributor = findDistributor();
    if (!distributor) {
        failLater(providerError(42, "no UnifiedPush distributor is running on the session bus"));
        return;
    }
    // Calls from the distributor carry its unique name, such as ":1.42", as sender, not its
    // well-known name. Resolving it here is what lets handleConnectorCall compare the two.
    const GVariantHolder owner(g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus",
                                                           "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                                                           g_variant_new("(s)", distributor->c_str()),
                                                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                           nullptr));
    if (!owner) {
        failLater(providerError(42, "the UnifiedPush distributor " + *distributor + " is not running"));
        return;
    }
    const char* unique = nullptr;
    g_variant_get(owner.get(), "(&s)", &unique);
    // Copied before Register is sent, since the connector refuses calls while this is empty.
    // `unique` itself points into `owner` and ends with it.
    distributorOwner_ = unique;
    distributorName_ = *distributor;

    // Travels through the C callback as its user data. `self` may be used only after the flag has
    // been locked and found true.
    struct Pending {
        std::weak_ptr<bool> alive;
        UnifiedPushProvider* self;
    };
    g_dbus_connection_call(
        connection_.get(), distributorName_.c_str(), distributorPath, distributorInterface, "Register",
        g_variant_new("(sss)", options_.applicationId.c_str(), token_.c_str(), options_.description.c_str()),
        G_VARIANT_TYPE("(ss)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // GIO runs this callback once whether the call succeeds, fails or times out, so taking
            // ownership here frees the data in each case.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            const GVariantHolder reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
            auto alive = pending->alive.lock();
            if (alive && *alive) {
                std::optional<Error> failure;
                if (!reply) {
                    failure = providerError(43, std::string("the distributor did not answer the registration: ") +
                                                    (error ? error->message : "unknown error"));
                }
                // The reply is only lent for this call; it is null exactly when `failure` is set.
                pending->self->registrationAnswered(reply.get(), failure);
            }
            g_clear_error(&error);
        },
        new Pending{alive_, this});
}

// First of the two steps of a registration. `reply` may be null when `error` is set, so the error
// has to be looked at before the reply is unpacked.
void UnifiedPushProvider::registrationAnswered(GVariant* reply, std::optional<Error> error)
{
    if (error) {
        answer(std::unexpected(*error));
        return;
    }
    const char* result = nullptr;
    const char* reason = nullptr;
    g_variant_get(reply, "(&s&s)", &result, &reason);
    if (std::string(result) != "REGISTRATION_SUCCEEDED") {
        // A reason of "busy" gives "the distributor refused the registration: busy"; an empty
        // reason leaves out the colon as well.
        answer(std::unexpected(providerError(
            44, std::string("the distributor refused the registration") + (*reason ? std::string(": ") + reason : ""))));
        return;
    }
    // The endpoint follows as a NewEndpoint call.
    waitingForEndpoint_ = true;
    // Setting the timer anew replaces one left from an earlier registration.
    endpointTimeout_.reset(g_timeout_add_seconds(
        endpointTimeoutSeconds,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<UnifiedPushProvider*>(data);
            // Returning G_SOURCE_REMOVE makes GLib drop the source, so the id is given up first;
            // otherwise a later reset would try to remove a source that no longer exists.
            self->endpointTimeout_.forget();
            // unregisterDevice clears this flag but leaves the timer running, in which case it
            // ends here without an answer.
            if (self->waitingForEndpoint_) {
                self->waitingForEndpoint_ = false;
                self->answer(std::unexpected(providerError(45, "the distributor sent no endpoint")));
            }
            return G_SOURCE_REMOVE;
        },
        this));
}

// Takes the calls made on the connector object. Each path must complete `invocation` exactly once,
// as completing it also gives up the reference to it.
void UnifiedPushProvider::handleConnectorCall(const char* sender, const char* method, GVariant* parameters,
                                              GDBusMethodInvocation* invocation)
{
    // An empty owner means that no registration has got as far as finding its distributor, so
    // every caller is turned away until then.
    if (distributorOwner_.empty() || sender == nullptr || distributorOwner_ != sender) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "only the distributor this application registered with may call");
        return;
    }
    const std::string name = method;
    const char* token = nullptr;
    if (name == "NewEndpoint") {
        const char* endpoint = nullptr;
        g_variant_get(parameters, "(&s&s)", &token, &endpoint);
        // Answered before the token is compared and the handler runs: the distributor need not
        // wait for the page, and a call for another token is acknowledged but otherwise ignored.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (token_ == token) {
            waitingForEndpoint_ = false;
            endpointTimeout_.reset();
            // Also later, when the distributor moves the endpoint: the page hears the new one.
            answer(Token(std::string(endpoint)));
        }
        return;
    }
    if (name == "Message") {
        GVariant* bytes = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&s@ay&s)", &token, &bytes, &id);
        // "@ay" hands out a new reference, which this holder releases; the "&s" strings are
        // borrowed from `parameters`.
        const GVariantHolder heldBytes(bytes);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
        // An empty array may come with a null pointer, for which "" and size 0 stand in. Passing
        // the size keeps zero bytes within the message.
        std::string payload(data ? data : "", size);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (token_ != token || !pushHandler_) {
            return;
        }
        auto notification = parsePushPayload(payload);
        if (!notification) {
            // A plain message: its text is the body.
            auto identifier = randomUUIDString();
            // A request needs an identifier, so without one the message is dropped, although the
            // distributor has already had its reply.
            if (!identifier) {
                return;
            }
            UNNotificationContent content;
            content.body = payload;
            notification = UNNotification(UNNotificationRequest(std::move(*identifier), std::move(content)));
        }
        // Reached by both kinds of message: a payload that parsePushPayload understood, and plain
        // text such as "hello" wrapped as a body.
        pushHandler_(std::move(*notification));
        return;
    }
    if (name == "Unregistered") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// Sends Unregister without waiting for or looking at the reply. An empty distributor name means
// that registerDevice never got as far as a running distributor, so there is nobody to tell.
void UnifiedPushProvider::unregisterDevice()
{
    // Cleared before the early return, so that a pending endpoint timer reports no failure for a
    // registration that was given up.
    waitingForEndpoint_ = false;
    if (connection_ == nullptr || distributorName_.empty()) {
        return;
    }
    g_dbus_connection_call(connection_.get(), distributorName_.c_str(), distributorPath, distributorInterface,
                           "Unregister", g_variant_new("(s)", token_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                           nullptr, nullptr);
}

}  // namespace vek
