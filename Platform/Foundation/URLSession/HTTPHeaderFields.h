#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek {

// HTTP header fields in the order they were given or received. Names compare without
// regard to case; a name may occur more than once (Set-Cookie does).
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces every field of that name with one field.
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    // The values of every field of that name, joined with ", " as HTTP allows; none when
    // there is no such field.
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> values(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const;

    [[nodiscard]] const std::vector<Field>& fields() const noexcept { return fields_; }
    [[nodiscard]] bool empty() const noexcept { return fields_.empty(); }

    friend bool operator==(const HTTPHeaderFields&, const HTTPHeaderFields&) = default;

private:
    std::vector<Field> fields_;
};

}  // namespace vek
