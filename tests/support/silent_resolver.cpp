/*
 * Holds a bound UDP socket that is read only to count queries, and wraps a program's command line
 * so that it asks this socket for names. The constructor writes the two files that the wrapped
 * command mounts. The object must therefore outlive the program: the destructor closes the socket
 * and removes the files.
 */
#include "tests/support/silent_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace zel::test {
namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";

// The files the program sees, and the command that puts them over /etc's
// before it runs the program with the arguments that follow.
constexpr const char* kMountThenRun
    = R"(mount --bind "$1" /etc/resolv.conf && mount --bind "$2" /etc/nsswitch.conf && shift 2 && exec "$@")";

} // namespace

std::string SilentResolver::unavailable()
{
    if (::geteuid() != 0)
        return "a silent name server takes root: a mount namespace of the program's own and port 53";
    if (::access(kUnshare, X_OK) != 0)
        return "no unshare (util-linux) for the program's mount namespace";
    return {};
}

SilentResolver::SilentResolver()
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A loopback address of its own, so that another test's listener or a
    // cache of the machine's on 127.0.0.1:53 is never in the way.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    bool bound = false;
    for (unsigned attempt = 0; attempt < 64 && !bound; ++attempt) {
        const unsigned host = (static_cast<unsigned>(::getpid()) + attempt * 7919U) % 65000U + 1;
        address.sin_addr.s_addr = htonl((127U << 24) | (53U << 16) | host);
        bound = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Another address helps only when this one is taken; other errors would just repeat.
        if (!bound && errno != EADDRINUSE)
            break;
    }
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (!bound) {
        ::close(socket_);
        throw std::runtime_error("no loopback address with port 53 free for a silent name server");
    }
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    folder_ = std::filesystem::temp_directory_path() / ("zel-silent-resolver-" + std::string(text));
    std::filesystem::create_directories(folder_);
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // program reads it.
    std::ofstream(folder_ / "resolv.conf") << "nameserver " << text << "\noptions timeout:5 attempts:2\n";
    std::ofstream(folder_ / "nsswitch.conf") << "hosts: files dns\n";
}

SilentResolver::~SilentResolver()
{
    ::close(socket_);
    // With an error code remove_all reports failure without throwing, which would end the process
    // in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::pair<std::string, std::vector<std::string>> SilentResolver::command(
    const std::string& program, const std::vector<std::string>& args) const
{
    // The word after the script becomes $0, so the two files are $1 and $2, and after the shift
    // "$@" is the program with its arguments.
    std::vector<std::string> wrapped{"--mount", "--", "/bin/sh", "-c", kMountThenRun, "sh",
        (folder_ / "resolv.conf").string(), (folder_ / "nsswitch.conf").string(), program};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return {kUnshare, wrapped};
}

int SilentResolver::queries()
{
    char query[512];
    // Each datagram counts once, a resolver's retries included; with none left the call fails at
    // once instead of blocking.
    while (::recv(socket_, query, sizeof query, MSG_DONTWAIT) >= 0)
        ++queries_;
    return queries_;
}

} // namespace zel::test
