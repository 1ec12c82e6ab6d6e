#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vek {

// The options of one command: "--name value", "--name=value" or a bare
// "--flag". Anything else, an unknown option or a missing value is an error.
class CommandLine {
public:
    [[nodiscard]] static std::expected<CommandLine, std::string> parse(const std::vector<std::string>& arguments,
                                                                     const std::set<std::string>& valueOptions,
                                                                     const std::set<std::string>& flags);

    [[nodiscard]] std::optional<std::string> value(const std::string& name) const;
    [[nodiscard]] bool flag(const std::string& name) const { return flags_.contains(name); }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
};

}  // namespace vek
