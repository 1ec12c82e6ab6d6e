/*
 * Sorts one command's arguments into valued options, flags and operands by the name sets the
 * caller passes. parse walks the list once and returns at the first error; the finished object
 * only answers lookups.
 */
#include "App/CommandLine.h"

namespace vek {

std::expected<CommandLine, std::string> CommandLine::parse(const std::vector<std::string>& arguments,
                                                           const std::set<std::string>& valueOptions,
                                                           const std::set<std::string>& flags, bool operands)
{
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (operands && argument == "--") {
            // The rest is taken as it stands, so even "--name" is an operand here.
            result.operands_.insert(result.operands_.end(), arguments.begin() + std::ptrdiff_t(i) + 1,
                                    arguments.end());
            break;
        }
        if (!argument.starts_with("--")) {
            if (!operands) {
                return std::unexpected("unexpected argument \"" + argument + "\"");
            }
            result.operands_.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        // Only the first '=' splits: "--config=a=b" has the value "a=b", and "--config=" has an
        // empty value, not a missing one.
        if (auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        if (flags.contains(name)) {
            if (value) {
                return std::unexpected("--" + name + " takes no value");
            }
            result.flags_.insert(name);
            continue;
        }
        if (!valueOptions.contains(name)) {
            return std::unexpected("unknown option --" + name);
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                return std::unexpected("--" + name + " needs a value");
            }
            // Takes the next argument even if it begins with "--", and advances `i` so that the
            // loop does not read it again.
            value = arguments[++i];
        }
        // A repeated option keeps its last value.
        result.values_.insert_or_assign(name, *value);
    }
    return result;
}

std::optional<std::string> CommandLine::value(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace vek
