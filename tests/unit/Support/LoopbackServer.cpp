/*
 * Runs the HTTP server as a child process tied to this object by two pipes. The child prints its
 * port as the first line of its output, which the constructor waits for, so url() is usable as
 * soon as construction succeeds. The other pipe is the child's input: closing it ends the server,
 * and the destructor then reaps it.
 */
#include "tests/unit/Support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vek::test {

LoopbackServer::LoopbackServer()
{
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
        throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::execl(VEK_TEST_PYTHON, VEK_TEST_PYTHON, VEK_TEST_HTTP_SERVER, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    std::string line;
    char c = 0;
    // Ends at the newline or when the child closes its output, so a child that dies early does not
    // hang the test.
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    ::close(fromChild[0]);
    port_ = std::atoi(line.c_str());
    // An empty or non-numeric line gives 0, which covers a failed exec as well.
    if (port_ <= 0) {
        throw std::runtime_error("the test HTTP server did not start");
    }
}

LoopbackServer::~LoopbackServer()
{
    ::close(input_);  // the server stops at the end of its input
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::string LoopbackServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int unusedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, which getsockname() then reports.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace vek::test
