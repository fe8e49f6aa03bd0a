#pragma once
// A name server that never answers, for a program that a test starts, as a
// bench off its network sees one: a UDP socket on port 53 of a loopback
// address that takes every query and answers none, and a resolv.conf naming
// it with the C library's default timeout and attempts (5 s, twice). The
// program runs in a mount namespace of its own, in which that resolv.conf and
// an nsswitch.conf that asks /etc/hosts, then the name server, stand over
// /etc's: no query leaves the machine, and the rest of the machine goes on
// with its own. Takes root (a mount namespace, port 53).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

class SilentResolver {
public:
    // Why there can be none here (not root, no unshare); empty when there can.
    static std::string unavailable();

    SilentResolver(); // throws when it cannot listen
    ~SilentResolver();
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

    // The program and its arguments that run `program` with `args` in a
    // mount namespace where this is the name server.
    std::pair<std::string, std::vector<std::string>> command(
        const std::string& program, const std::vector<std::string>& args) const;

    // The queries that have reached it so far, taken and never answered.
    int queries();

private:
    int socket_ = -1;
    std::filesystem::path folder_;
    int queries_ = 0;
};

} // namespace zel::test
