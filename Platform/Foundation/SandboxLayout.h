#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vek {

// Where an application's standard directories live.
//
// Without a data root they follow the XDG base directories, per application id:
//   documents  $XDG_DATA_HOME/<id>/Documents   (default ~/.local/share)
//   library    $XDG_DATA_HOME/<id>/Library
//   caches     $XDG_CACHE_HOME/<id>             (default ~/.cache)
//   temporary  ${TMPDIR:-/tmp}/<id>-<uid>       private: 0700, owned by the user
// With a data root, everything is below it:
//   <root>/Documents  <root>/Library  <root>/Library/Caches  <root>/tmp
// (and the library's NoCloud folder, <root>/Library/NoCloud, when a caller makes it).
struct SandboxLayout;

// The absolute paths of a layout's standard directories, none where there is no
// location: no home folder to put it below, or an application id that cannot be
// a folder name (without a data root).
struct SandboxDirectories {
    std::optional<std::string> documents;
    std::optional<std::string> library;
    std::optional<std::string> caches;
    std::optional<std::string> temporary;
    // The temporary folder sits in a folder other users can write to (TMPDIR or /tmp).
    bool temporaryIsShared = false;

    friend bool operator==(const SandboxDirectories&, const SandboxDirectories&) = default;
};

struct SandboxLayout {
    std::string applicationId;
    std::optional<std::string> dataRoot;

    // The layout for an application id with the data root taken from VEKSHELL_DATA_ROOT
    // when that is set and not empty.
    [[nodiscard]] static SandboxLayout fromEnvironment(std::string applicationId);

    // Where the directories are now: a relative data root is taken from the working
    // folder; without a data root, from HOME (else the user's entry in the password
    // database), XDG_DATA_HOME, XDG_CACHE_HOME and TMPDIR, whose relative values are
    // ignored as the XDG base directories say.
    [[nodiscard]] SandboxDirectories directories() const;

    friend bool operator==(const SandboxLayout&, const SandboxLayout&) = default;
};

// An application id names folders and socket files, so it keeps to a
// reverse-domain alphabet: letters, digits, '.', '-' and '_', with no leading
// dot and no "..".
[[nodiscard]] bool isValidApplicationId(std::string_view id) noexcept;

}  // namespace vek
