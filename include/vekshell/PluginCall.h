#pragma once

#include "vekshell/Error.h"
#include "vekshell/CallResult.h"
#include "vekshell/JSValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// One call from the page to a plugin method. A call is settled once, by a
// resolve, a reject or `unimplemented`; while its keep-alive flag is true a
// resolve leaves it open so that it can be resolved again. Settling a call that
// is already settled does nothing. Any thread may settle a call.
class PluginCall {
public:
    // Receives each settlement, on the thread that settles the call.
    using Responder = std::function<void(CallResult)>;

    PluginCall(JSValue callbackId, std::string pluginName, std::string methodName, JSObject options,
               Responder responder);

    PluginCall(const PluginCall&) = delete;
    PluginCall& operator=(const PluginCall&) = delete;

    [[nodiscard]] const JSValue& callbackId() const noexcept { return callbackId_; }
    [[nodiscard]] const std::string& pluginName() const noexcept { return pluginName_; }
    [[nodiscard]] const std::string& methodName() const noexcept { return methodName_; }
    // The raw options.
    [[nodiscard]] const JSObject& options() const noexcept { return options_; }

    // Typed option getters: an absent option, or one of another kind, reads as none.
    [[nodiscard]] std::optional<std::string> getString(std::string_view key) const;
    [[nodiscard]] std::optional<std::int64_t> getInt(std::string_view key) const;
    [[nodiscard]] std::optional<double> getDouble(std::string_view key) const;
    [[nodiscard]] std::optional<bool> getBool(std::string_view key) const;
    [[nodiscard]] bool getBool(std::string_view key, bool defaultValue) const;
    [[nodiscard]] std::optional<JSArray> getArray(std::string_view key) const;
    // The array's objects; none when the option is no array or holds a non-object.
    [[nodiscard]] std::optional<std::vector<JSObject>> getArrayOfObjects(std::string_view key) const;
    [[nodiscard]] std::optional<JSObject> getObject(std::string_view key) const;
    [[nodiscard]] const JSValue* getValue(std::string_view key) const;

    // True when the responder takes streamed strings as they are: only then is
    // a streamed resolve worth its while. The bridge sets it from its transport.
    [[nodiscard]] bool takesStreamedStrings() const noexcept { return takesStreamedStrings_; }
    void setTakesStreamedStrings(bool takes) noexcept { takesStreamedStrings_ = takes; }

    [[nodiscard]] bool keepAlive() const noexcept { return keepAlive_.load(); }
    void setKeepAlive(bool keepAlive) noexcept { keepAlive_.store(keepAlive); }

    void resolve();
    void resolve(JSObject data);
    // Resolves with `data` and, under `key`, the string `text` makes. A
    // responder that takes streamed strings gets the text to make on its way
    // out (the simulator writes a large file's contents as they are read); for
    // any other the text is made here first, and a failure to make it rejects
    // the call instead. A string without `write` is empty.
    void resolve(JSObject data, std::string key, StreamedString text);
    void reject(std::string message, std::optional<std::string> code = std::nullopt,
                std::optional<Error> error = std::nullopt, std::optional<JSObject> data = std::nullopt);
    void unimplemented(std::string message = "not implemented");

    // True once the call can take no more results.
    [[nodiscard]] bool isSettled() const noexcept { return settled_.load(); }

private:
    // Claims the right to send one more result; false when the call is closed.
    [[nodiscard]] bool claim(bool staysOpen);
    void send(bool success, std::optional<JSObject> data, std::optional<CallError> error,
              std::optional<CallResult::Streamed> streamed = std::nullopt);

    JSValue callbackId_;
    std::string pluginName_;
    std::string methodName_;
    JSObject options_;
    Responder responder_;
    bool takesStreamedStrings_ = false;
    std::atomic<bool> keepAlive_{false};
    std::atomic<bool> settled_{false};
};

using PluginCallPtr = std::shared_ptr<PluginCall>;

}  // namespace vek
