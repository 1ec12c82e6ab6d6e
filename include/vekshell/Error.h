#pragma once

#include <memory>
#include <string>
#include <utility>

namespace vek {

// A platform error value: a domain, a code and the text shown to users.
// Errors of our own types are converted to this form where they leave a module
// (a call's rejection, a notification's object); the description is what
// callers read as the "localized description".
class Error {
public:
    Error() = default;
    Error(std::string domain, long code, std::string localizedDescription)
        : domain_(std::move(domain)), code_(code), description_(std::move(localizedDescription))
    {
    }

    [[nodiscard]] const std::string& domain() const noexcept { return domain_; }
    [[nodiscard]] long code() const noexcept { return code_; }
    [[nodiscard]] const std::string& localizedDescription() const noexcept { return description_; }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string domain_;
    long code_ = 0;
    std::string description_;
};

}  // namespace vek
