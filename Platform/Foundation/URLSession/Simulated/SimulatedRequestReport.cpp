/*
 * Turns requests into simulator lines and tracks the transfers behind them. The two callbacks
 * installed here form a pair: one tells the counter and reports the request as it goes out, the
 * other tells the counter once the outcome is delivered.
 */
#include "Platform/Foundation/URLSession/Simulated/SimulatedRequestReport.h"

#include "Platform/Foundation/URLSession/URLSessionConfiguration.h"
#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/Simulated/WorkInFlight.h"

namespace vek {

nlohmann::json simulatedRequestFields(const URLRequest& request)
{
    // Names compare without case: repeated fields go under the first spelling, joined.
    nlohmann::json headers = nlohmann::json::object();
    HTTPHeaderFields seen;
    // "Accept: a" and "accept: b" become {"Accept": "a, b"}: value() joins every spelling at the
    // first one, so later ones are skipped.
    for (const auto& [name, value] : request.headers.fields()) {
        if (!seen.contains(name)) {
            seen.add(name, "");
            headers[name] = *request.headers.value(name);
        }
    }
    return {{"url", request.url.absoluteString()},
            {"method", request.httpMethod},
            {"timeout", request.timeoutInterval},
            {"headers", std::move(headers)}};
}

bool reportRequestsToSimulator(SimulatorChannel& channel, std::shared_ptr<WorkInFlight> transfers)
{
    return URLSessionConfiguration::installDefaultRequestObserver(
        [&channel, transfers](const URLRequest& request) {
            // Counted before it is reported, so whoever reads the line finds the transfer already
            // under way.
            transfers->began();
            channel.platform("http.request", simulatedRequestFields(request));
        },
        [transfers] { transfers->ended(); });
}

}  // namespace vek
