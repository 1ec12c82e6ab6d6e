/*
 * Turns an app's configuration file into a Debian package. bundleApp loads the configuration,
 * makes a temporary staging folder, has stageAppPackage lay out the installed tree in it, runs
 * dpkg-deb over that tree and removes the folder again. The order within staging matters: the
 * installed files come first, then modes are set and bytes counted, and the control file comes
 * last because it states the size. Errors travel up as message strings, and the first one ends the
 * staging.
 */
#include "App/AppBundle.h"

#include "App/ChildProcess.h"
#include "App/DesktopEntry.h"
#include "App/TextFile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vek {
namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> copyFile(const fs::path& from, const fs::path& to)
{
    // One error code serves both steps, so a failed folder creation skips the copy and is reported
    // by the same message.
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (!error) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
    if (error) {
        return std::unexpected("cannot copy " + from.string() + ": " + error.message());
    }
    return {};
}

// Every folder 0755 and every file 0644 below `root`, except the launchers
// in usr/bin, which are 0755: what the package installs, whatever the
// developer's umask and files were.
std::expected<std::uintmax_t, std::string> normalizeTree(const fs::path& root)
{
    std::uintmax_t bytes = 0;
    std::error_code error;
    const fs::path bin = root / "usr" / "bin";
    // increment(error) puts a failure into `error` and ends the loop instead of throwing; the
    // check after the loop reports it.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const auto& path = it->path();
        // Has to come before the mode and size calls, which follow links and could act on a file
        // outside the tree.
        if (it->is_symlink(error)) {
            return std::unexpected(path.string() + " is a symbolic link; the package holds only files and folders");
        }
        const bool directory = it->is_directory(error);
        // Only a file directly in usr/bin is a launcher: usr/bin/notes gets 0755, a script below
        // the web root gets 0644.
        const bool launcher = !directory && path.parent_path() == bin;
        fs::permissions(path, directory || launcher ? fs::perms(0755) : fs::perms(0644), error);
        if (!directory) {
            bytes += it->file_size(error);
        }
        if (error) {
            break;
        }
    }
    if (error) {
        return std::unexpected("cannot prepare the package files: " + error.message());
    }
    return bytes;
}

std::string rfc2822Now()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Fixed tables keep the names English whatever the locale. tm_wday 0 is Sunday and tm_mon 0 is
    // January, so the order of the entries matters.
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", days[std::size_t(utc.tm_wday)], utc.tm_mday,
                       months[std::size_t(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

int currentYear()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900. UTC keeps the year independent of the machine's time zone, as in
    // rfc2822Now.
    return utc.tm_year + 1900;
}

// The mail domain of a reverse-domain app id: its first two labels turned
// round ("org.example.notes" gives "example.org"); a single label gets
// ".invalid", which no mail reaches.
std::string mailDomainOf(std::string_view appId)
{
    const std::string id = debianPackageName(appId);
    auto first = id.find('.');
    if (first == std::string::npos) {
        return id + ".invalid";
    }
    auto second = id.find('.', first + 1);
    // For "org.example.notes" the dots are at 3 and 11, so the label has 11 - 3 - 1 = 7
    // characters, "example". With no second dot it runs to the end.
    const std::string label = id.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return label + "." + id.substr(0, first);
}

// A one-line field value: line breaks would start new fields.
std::string fieldValue(std::string_view text)
{
    std::string result;
    for (char c : text) {
        result += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return result;
}

}  // namespace

// Works character by character and keeps the length: "Org.My_App" gives "org.my-app". Nothing else
// is changed or checked here; stageAppPackage tests the length.
std::string debianPackageName(std::string_view appId)
{
    std::string name;
    for (char c : appId) {
        name += c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return name;
}

std::expected<std::pair<unsigned, unsigned>, std::string> pngSize(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 24> header{};
    in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
    static constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A file that is missing or shorter than 24 bytes leaves the stream failed and is refused like
    // one with a wrong signature.
    if (!in || !std::equal(signature.begin(), signature.end(), header.begin()) ||
        std::string_view(reinterpret_cast<const char*>(header.data()) + 12, 4) != "IHDR") {
        return std::unexpected(file.string() + " is not a PNG file");
    }
    auto read32 = [&header](std::size_t at) {
        // PNG stores its numbers highest byte first: 0, 0, 1, 0 gives 256. Width starts at byte 16
        // and height at byte 20.
        return (unsigned(header[at]) << 24) | (unsigned(header[at + 1]) << 16) | (unsigned(header[at + 2]) << 8) |
               unsigned(header[at + 3]);
    };
    return std::pair{read32(16), read32(20)};
}

std::expected<void, std::string> stageAppPackage(const InstanceConfiguration& config, const fs::path& configFile,
                                                 const fs::path& root, std::string_view shellVersion)
{
    // The version, name, web root and JSON checks come before the first write. After a later error
    // the files already written stay in `root`; bundleApp removes them with the staging folder.
    if (!config.version) {
        return std::unexpected("\"version\" is needed to bundle the app (for example \"version\": \"1.0.0\")");
    }
    const std::string package = debianPackageName(config.appId);
    // Debian package names have at least two characters.
    if (package.size() < 2) {
        return std::unexpected("the package name \"" + package + "\" is too short: use a longer appId");
    }
    std::error_code error;
    if (!fs::is_directory(config.webRoot, error)) {
        return std::unexpected("no web root at " + config.webRoot.string());
    }

    // Kept relative because it is used twice, below `root` and below "/". Joining an absolute path
    // to `root` would drop `root`.
    const fs::path share = fs::path("usr") / "share";
    const fs::path appDir = root / share / config.appId;
    const std::string installedConfig = "/" + (share / config.appId / "vekshell.json").string();

    // The configuration as installed: the same keys, the web root and icon
    // beside it, and nothing that only makes sense while developing.
    std::ifstream in(configFile);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad or empty text gives a discarded value, tested next. The ordered
    // type keeps the developer's key order.
    auto json = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::unexpected(configFile.string() + ": not a JSON object");
    }
    json["webRoot"] = "www";
    json.erase("devUrl");
    json.erase("inspect");
    std::optional<std::string> iconName;
    if (config.icon) {
        if (!fs::is_regular_file(*config.icon, error)) {
            return std::unexpected("no icon file at " + config.icon->string());
        }
        std::string extension = config.icon->extension().string();
        // Lower case makes "Logo.SVG" install as icon.svg and take the scalable branch below.
        for (auto& c : extension) {
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        json["icon"] = "icon" + extension;
        if (auto copied = copyFile(*config.icon, appDir / ("icon" + extension)); !copied) {
            return copied;
        }
        // The second copy goes into the icon theme, an SVG under scalable and anything else under
        // its pixel size, such as 256x256. pngSize refuses other formats.
        fs::path themed;
        if (extension == ".svg") {
            themed = root / share / "icons" / "hicolor" / "scalable" / "apps" / (config.appId + ".svg");
        } else {
            auto size = pngSize(*config.icon);
            if (!size) {
                return std::unexpected(size.error());
            }
            themed = root / share / "icons" / "hicolor" / fmt::format("{}x{}", size->first, size->second) / "apps" /
                     (config.appId + ".png");
        }
        if (auto copied = copyFile(*config.icon, themed); !copied) {
            return copied;
        }
        // The desktop entry gives a bare name, which the icon theme resolves to the file just
        // copied.
        iconName = config.appId;
    }
    // Without an icon nothing has made this folder yet, and fs::copy creates only the last folder
    // of its target.
    fs::create_directories(appDir, error);
    // Links are copied as links, which the package refuses below: a link could
    // take a file from outside the web root into it.
    fs::copy(config.webRoot, appDir / "www", fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        return std::unexpected("cannot copy the web root " + config.webRoot.string() + ": " + error.message());
    }
    // The replace handler substitutes bytes that are not UTF-8 instead of letting dump throw.
    const std::string configText =
        json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (auto written = writeTextFile(appDir / "vekshell.json", configText); !written) {
        return written;
    }

    DesktopEntry entry{config.displayName, {"/usr/bin/vekshell", "run", "--config", installedConfig}, iconName,
                       config.urlScheme};
    if (auto written = writeTextFile(root / share / "applications" / (config.appId + ".desktop"), entry.text());
        !written) {
        return written;
    }
    if (config.command) {
        // exec replaces the shell, so signals and the exit status pass directly, and "$@" hands on
        // the caller's arguments unchanged.
        const std::string launcher = "#!/bin/sh\nexec /usr/bin/vekshell run --config " + installedConfig +
                                     " \"$@\"\n";
        if (auto written = writeTextFile(root / "usr" / "bin" / *config.command, launcher); !written) {
            return written;
        }
    }

    const std::string maintainer =
        fieldValue(config.maintainer.value_or(config.displayName + " <noreply@" + mailDomainOf(config.appId) + ">"));
    const fs::path doc = root / share / "doc" / package;
    // A line that starts with a space continues the field above it, hence the space before "The
    // terms".
    const std::string copyright = fmt::format(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: {}\n\nFiles: *\nCopyright: {} {}\nLicense: other\n The terms of the app's authors.\n",
        fieldValue(config.displayName), currentYear(), maintainer);
    if (auto written = writeTextFile(doc / "copyright", copyright); !written) {
        return written;
    }
    // The changelog format fixes the spacing: two spaces before a change, one before the closing
    // dashes and two between maintainer and date.
    const std::string changelog = fmt::format("{} ({}) unstable; urgency=medium\n\n  * Bundled with VEK Shell {}.\n\n"
                                              " -- {}  {}\n",
                                              package, *config.version, shellVersion, maintainer, rfc2822Now());
    if (auto written = writeTextFile(doc / "changelog", changelog); !written) {
        return written;
    }
    // gzip replaces changelog by changelog.gz, so this must run before the sizes are counted. The
    // n leaves the file name and time out of the result.
    auto gzip = runChildProcess({"gzip", "-9n", (doc / "changelog").string()});
    if (!gzip || *gzip != 0) {
        return std::unexpected("cannot compress the changelog: " + (gzip ? std::string("gzip failed") : gzip.error()));
    }

    // Must follow the last installed file. DEBIAN does not exist yet, so the control file is not
    // counted.
    auto bytes = normalizeTree(root);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // Installed-Size is in KiB, rounded up: 1024 bytes give 2047 / 1024 = 1, and 1025 give 2048 /
    // 1024 = 2.
    const std::string control = fmt::format(
        "Package: {}\nVersion: {}\nArchitecture: all\nMaintainer: {}\nInstalled-Size: {}\nDepends: vekshell (>= {})\n"
        "Section: misc\nPriority: optional\nDescription: {}, a web app for VEK Shell\n {} is a web app that runs in "
        "VEK Shell.\n",
        package, *config.version, maintainer, (*bytes + 1023) / 1024, shellVersion, fieldValue(config.displayName),
        fieldValue(config.displayName));
    if (auto written = writeTextFile(root / "DEBIAN" / "control", control); !written) {
        return written;
    }
    // normalizeTree ran before this folder existed, so its modes are set here; dpkg-deb checks
    // those of the folder.
    fs::permissions(root / "DEBIAN", fs::perms(0755), error);
    fs::permissions(root / "DEBIAN" / "control", fs::perms(0644), error);
    return {};
}

std::expected<fs::path, std::string> bundleApp(const fs::path& configFile, const fs::path& outputDir,
                                               std::string_view shellVersion)
{
    auto config = InstanceConfiguration::load(configFile);
    if (!config) {
        return std::unexpected(config.error());
    }
    std::error_code error;
    // mkdtemp overwrites the six X in place, so this must be a writable string; afterwards it
    // holds the real folder name.
    std::string pattern = (fs::temp_directory_path(error) / "vekshell-bundle-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected("cannot make a staging folder in " + fs::temp_directory_path(error).string());
    }
    const fs::path staging = pattern;
    // The tree is a subfolder because mkdtemp gives its own folder mode 0700, which would
    // otherwise become the mode of the package's top folder.
    const fs::path root = staging / "root";
    fs::create_directory(root, error);
    auto staged = stageAppPackage(*config, configFile, root, shellVersion);
    // From here errors are stored rather than returned, so that the staging folder is removed on
    // success and failure alike.
    std::expected<fs::path, std::string> result;
    if (!staged) {
        result = std::unexpected(staged.error());
    } else {
        // Staging succeeds only with a version.
        const fs::path package =
            outputDir / fmt::format("{}_{}_all.deb", debianPackageName(config->appId), *config->version);
        result = package;
        // --root-owner-group records root as the owner although an ordinary user may have staged
        // the files.
        auto built = runChildProcess({"dpkg-deb", "--root-owner-group", "--build", root.string(), package.string()});
        if (!built) {
            result = std::unexpected(built.error());
        } else if (*built != 0) {
            result = std::unexpected("dpkg-deb could not build " + package.string());
        }
    }
    fs::remove_all(staging, error);
    return result;
}

}  // namespace vek
