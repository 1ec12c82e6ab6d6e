#pragma once

#include "Platform/Foundation/URLSession/URLRequest.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace vek {

class SimulatorChannel;
class WorkInFlight;

// The fields of an "http.request" platform line: url, method, timeout (seconds) and
// headers (an object; repeated fields joined with ", ").
[[nodiscard]] nlohmann::json simulatedRequestFields(const URLRequest& request);

// Makes every session of the default configuration report each request it sends as
// {"type":"platform","what":"http.request",...} on `channel`, and count it in
// `transfers` until its outcome is delivered. Called once at start-up; the channel
// must outlive every session.
bool reportRequestsToSimulator(SimulatorChannel& channel, std::shared_ptr<WorkInFlight> transfers);

}  // namespace vek
