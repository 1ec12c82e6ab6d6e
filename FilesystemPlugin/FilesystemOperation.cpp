/*
 * Answers what an error report needs to know about an operation by visiting the variant it holds.
 * method() lists every case by itself, so a case added to the variant does not compile until it is
 * given a method here. reportedURL() names just the two cases with a pair of URLs and lets a
 * generic handler take the rest, which works for any struct with a member called url.
 */
#include "FilesystemPlugin/FilesystemOperation.h"

#include "FilesystemPlugin/Overloaded.h"

namespace vek {

VEKFileMethod FilesystemOperation::method() const noexcept
{
    return std::visit(Overloaded{
                          [](const ReadFile&) { return VEKFileMethod::readFile; },
                          [](const ReadFileInChunks&) { return VEKFileMethod::readFileInChunks; },
                          [](const Readdir&) { return VEKFileMethod::readdir; },
                          [](const Stat&) { return VEKFileMethod::stat; },
                          [](const GetUri&) { return VEKFileMethod::getUri; },
                          [](const Write&) { return VEKFileMethod::writeFile; },
                          [](const Append&) { return VEKFileMethod::appendFile; },
                          [](const Mkdir&) { return VEKFileMethod::mkdir; },
                          [](const Rmdir&) { return VEKFileMethod::rmdir; },
                          [](const Delete&) { return VEKFileMethod::deleteFile; },
                          [](const Rename&) { return VEKFileMethod::rename; },
                          [](const Copy&) { return VEKFileMethod::copy; },
                      },
                      value_);
}

// The result refers into value_, so it must not outlive the operation. The handlers spell out
// their reference return type; without it they would return a copy.
const URL& FilesystemOperation::reportedURL() const noexcept
{
    return std::visit(Overloaded{
                          [](const Rename& op) -> const URL& { return op.source; },
                          [](const Copy& op) -> const URL& { return op.source; },
                          [](const auto& op) -> const URL& { return op.url; },
                      },
                      value_);
}

}  // namespace vek
