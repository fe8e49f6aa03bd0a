#pragma once
// A records server that takes connections on 127.0.0.1 and never answers, as
// a server whose database hangs does: a test sees what the program does while
// it waits, and, once it hangs up, what it does then. Hung up, it is gone:
// later connections are refused at once.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zel::test {

class SilentServer {
public:
    SilentServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { hangUp(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=zel user=bench"; }

    // Takes the next connection; false when none comes within `timeoutMs`.
    bool accept(int timeoutMs = 30000)
    {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1)
            return false;
        taken_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return taken_ >= 0;
    }

    // Closes the connection taken and stops listening.
    void hangUp()
    {
        for (int* socket : {&taken_, &listener_}) {
            if (*socket >= 0)
                ::close(*socket);
            *socket = -1;
        }
    }

private:
    int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int taken_ = -1;
    int port_ = 0;
};

} // namespace zel::test
