#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vek {

// The options of one command: "--name value", "--name=value" or a bare
// "--flag". An unknown option or a missing value is an error. Other arguments
// are an error too, unless `operands` is set: then they are kept, in order,
// and everything after a lone "--" is one of them.
class CommandLine {
public:
    [[nodiscard]] static std::expected<CommandLine, std::string> parse(const std::vector<std::string>& arguments,
                                                                     const std::set<std::string>& valueOptions,
                                                                     const std::set<std::string>& flags,
                                                                     bool operands = false);

    [[nodiscard]] std::optional<std::string> value(const std::string& name) const;
    [[nodiscard]] bool flag(const std::string& name) const { return flags_.contains(name); }
    [[nodiscard]] const std::vector<std::string>& operands() const noexcept { return operands_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> operands_;
};

}  // namespace vek
