// Input lines of `vekshell sim`, as its session serves them: each line of the
// input goes to SimulatorSession::handleLine with the simulator's user
// actions registered (notifications, remote registration, share sheet and
// scenes), then the main queue runs what the lines queued. Every line the
// simulator writes back must be one JSON object with a "type" string.
//
// The application loop does not run here (no scene is connected and no page
// is open), so "call" lines stop at the session's check for a page; what the
// bridge makes of a call's text is the call message fuzzer's.
#include "App/Notifications/SimulatedNotifications.h"
#include "App/Simulator/SimulatorSession.h"
#include "App/Simulator/StdoutCapture.h"
#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/Simulated/WorkInFlight.h"
#include "Platform/UI/Simulated/SimulatedUIPlatform.h"
#include "Runtime/InstanceConfiguration.h"
#include "tests/fuzz/FuzzCheck.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The simulator's platform, made once: the protocol stream goes to a memory
// file that the harness reads back after each input.
class Simulator {
public:
    Simulator()
        : output_(::memfd_create("vek-fuzz-simulator-output", MFD_CLOEXEC)),
          capture_(redirected()),
          channel_(output_),
          registrar_(installSimulatedNotifications(channel_, vek::InstanceConfiguration{}, std::nullopt)),
          platform_(channel_, vek::UIUserInterfaceIdiom::phone),
          session_(channel_, *capture_, std::make_shared<vek::WorkInFlight>(), [](int) {})
    {
        vek::fuzz::check(output_ >= 0, "no memory file for the protocol stream");
        vek::fuzz::check(registrar_.has_value(), "the simulated notifications could not be installed");
    }

    void serve(std::string_view input)
    {
        vek::fuzz::check(::ftruncate(output_, 0) == 0 && ::lseek(output_, 0, SEEK_SET) == 0,
                         "the protocol stream could not be emptied");
        while (!input.empty()) {
            const auto newline = input.find('\n');
            session_.handleLine(std::string(input.substr(0, newline)));
            input.remove_prefix(newline == std::string_view::npos ? input.size() : newline + 1);
        }
        // What the lines queued on the main queue, bounded: a line may queue more.
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    // Every line written since the last serve.
    void checkOutput() const
    {
        const off_t end = ::lseek(output_, 0, SEEK_CUR);
        std::string written(static_cast<std::size_t>(end), '\0');
        vek::fuzz::check(::pread(output_, written.data(), written.size(), 0) == end,
                         "the protocol stream could not be read back");
        std::string_view rest(written);
        while (!rest.empty()) {
            const auto newline = rest.find('\n');
            vek::fuzz::check(newline != std::string_view::npos, "a protocol line without its newline");
            const auto line = nlohmann::json::parse(rest.substr(0, newline), nullptr, false);
            vek::fuzz::check(line.is_object() && line.contains("type") && line["type"].is_string(),
                             "a protocol line that is not a JSON object with a \"type\" string");
            rest.remove_prefix(newline + 1);
        }
    }

private:
    static std::unique_ptr<vek::StdoutCapture> redirected()
    {
        auto capture = vek::StdoutCapture::redirect();
        vek::fuzz::check(capture.has_value(), "standard output could not be captured");
        (*capture)->start([](std::string) {});
        return std::move(*capture);
    }

    int output_;
    std::unique_ptr<vek::StdoutCapture> capture_;
    vek::SimulatorChannel channel_;
    std::expected<std::shared_ptr<vek::RemoteNotificationRegistrar>, std::string> registrar_;
    vek::SimulatedUIPlatform platform_;
    vek::SimulatorSession session_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Simulator* simulator = new Simulator();  // lives as long as the process: its threads do
    simulator->serve(std::string_view(reinterpret_cast<const char*>(data), size));
    simulator->checkOutput();
    return 0;
}
