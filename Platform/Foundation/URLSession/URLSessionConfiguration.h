#pragma once

#include "Platform/Foundation/URLSession/URLRequest.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vek {

struct URLSessionConfiguration {
    // Told of each request as it goes out, on the thread that resumes its task.
    using RequestObserver = std::function<void(const URLRequest&)>;
    // Told, on the delegate queue, once a task whose request went out has
    // delivered its outcome: once for every request the request observer saw.
    using TaskEndObserver = std::function<void()>;

    // Folder for the bodies of running downloads; none: the application's temporary
    // directory.
    std::optional<std::string> temporaryDirectory;
    RequestObserver requestObserver;
    TaskEndObserver taskEndObserver;
    // Redirects followed before the transfer fails.
    long maximumRedirects = 16;
    // The pool of buffers a body goes through on its way to its file: each full buffer is
    // one write, and a transfer waits when all of them wait to be written.
    std::size_t bodyBufferSize = 1024 * 1024;
    std::size_t bodyBufferCount = 4;

    // A configuration with the request observer installed at start-up, if any.
    [[nodiscard]] static URLSessionConfiguration defaultConfiguration();

    // Installs the observers that every default configuration carries (the simulator
    // reports requests and waits for running ones this way). Called once at start-up,
    // before any thread uses a session; the setting never changes afterwards. False, and
    // nothing changed, when observers were already installed.
    static bool installDefaultRequestObserver(RequestObserver observer, TaskEndObserver ended = {});
};

}  // namespace vek
