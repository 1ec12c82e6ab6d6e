#pragma once

#include <string>
#include <sys/types.h>

namespace vek::test {

// The test suite's HTTP server (tests/system/httpserver.py) in a child process on
// 127.0.0.1; it stops when this object goes away.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const noexcept { return port_; }
    [[nodiscard]] std::string url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
[[nodiscard]] int unusedPort();

}  // namespace vek::test
