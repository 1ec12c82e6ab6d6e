#include "Platform/Foundation/URLSession/Simulated/SimulatedRequestReport.h"

#include "Platform/Foundation/URLSession/URLSessionConfiguration.h"
#include "Platform/Simulated/SimulatorChannel.h"

namespace vek {

nlohmann::json simulatedRequestFields(const URLRequest& request)
{
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : request.headers.fields()) {
        if (headers.contains(name)) {
            headers[name] = headers[name].get<std::string>() + ", " + value;
        } else {
            headers[name] = value;
        }
    }
    return {{"url", request.url.absoluteString()},
            {"method", request.httpMethod},
            {"timeout", request.timeoutInterval},
            {"headers", std::move(headers)}};
}

bool reportRequestsToSimulator(SimulatorChannel& channel)
{
    return URLSessionConfiguration::installDefaultRequestObserver(
        [&channel](const URLRequest& request) { channel.platform("http.request", simulatedRequestFields(request)); });
}

}  // namespace vek
