#pragma once

// The public plugin API holds this type; this path stays for the code of the tree.
#include "vekshell/CallResult.h"

#include <utility>

namespace vek {

// The rejection of the call `result` answers, with `error`, in its place: for a
// transport that cannot deliver the result it was handed (a streamed string
// that failed). Like every rejection it reports the call's keep-alive flag as
// it stands.
[[nodiscard]] inline CallResult rejectionInPlaceOf(const CallResult& result, CallError error)
{
    CallResult failed;
    failed.callbackId = result.callbackId;
    failed.pluginName = result.pluginName;
    failed.methodName = result.methodName;
    failed.keepAlive = result.keepAlive;
    failed.error = std::move(error);
    return failed;
}

}  // namespace vek
