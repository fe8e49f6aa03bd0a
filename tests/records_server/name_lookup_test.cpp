// The host names of a records server's address as the program looks them up
// before libpq connects (records_server/name_lookup.h): each name libpq would
// look up, from the address, a service file or PGHOST, goes to libpq as host
// beside the addresses found, one entry for each address with its port;
// sockets, numeric addresses and hosts with their hostaddr need no lookup,
// and lists that libpq would refuse are left for libpq to say so. The names
// are those of /etc/hosts, which answers without a name server.

#include "records_server/name_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zel {
namespace {

namespace fs = std::filesystem;

// One host as libpq is to try it.
struct Slot {
    std::string host, hostaddr, port;
};

// `host` at each of its addresses, as the machine's resolver gives them.
std::vector<Slot> at(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    EXPECT_EQ(::getaddrinfo(host.c_str(), nullptr, &hints, &found), 0) << host;
    std::vector<Slot> slots;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        char text[NI_MAXHOST];
        ::getnameinfo(each->ai_addr, each->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        bool known = false;
        for (const auto& slot : slots)
            known = known || slot.hostaddr == text;
        if (!known)
            slots.push_back({host, text, port});
    }
    if (found)
        ::freeaddrinfo(found);
    return slots;
}

std::vector<Slot> operator+(std::vector<Slot> slots, const std::vector<Slot>& more)
{
    slots.insert(slots.end(), more.begin(), more.end());
    return slots;
}

// The options libpq is handed for `slots`.
HostOptions optionsFor(const std::vector<Slot>& slots)
{
    if (slots.empty())
        return {};
    HostOptions options{{"host", ""}, {"hostaddr", ""}, {"port", ""}};
    for (const auto& slot : slots) {
        const std::string comma = &slot == &slots.front() ? "" : ",";
        options[0].second += comma + slot.host;
        options[1].second += comma + slot.hostaddr;
        options[2].second += comma + slot.port;
    }
    return options;
}

class NameLookup : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv("PGHOST");
        ::unsetenv("PGSERVICEFILE");
        fs::remove(services);
    }

    HostOptions lookedUp(const std::string& url)
    {
        const auto found = lookUpHosts(url, -1, {std::chrono::steady_clock::now(), std::chrono::seconds(10)});
        if (const auto* trouble = std::get_if<ServerTrouble>(&found)) {
            ADD_FAILURE() << url << ": " << trouble->why;
            return {};
        }
        return std::get<HostOptions>(found);
    }

    fs::path services = fs::temp_directory_path() / ("zel-services-" + std::to_string(::getpid()));
};

TEST_F(NameLookup, HandsLibpqEachAddressOfEachNameItWouldLookUp)
{
    std::ofstream(services) << "[records]\nhost=localhost\nport=6000\n";
    const struct {
        const char* name;
        std::string url;
        std::vector<Slot> slots; // none: nothing to look up
        const char* pghost = nullptr;
    } cases[] = {
        {"a socket directory", "host=/run/postgresql dbname=zel", {}},
        {"an abstract socket", "host=@records dbname=zel", {}},
        {"a numeric address", "host=127.0.0.1 dbname=zel", {}},
        {"a numeric IPv6 address", "postgresql://[::1]:5433/zel", {}},
        {"a host with its address", "host=localhost hostaddr=127.0.0.1 dbname=zel", {}},
        {"libpq's default, its socket", "dbname=zel", {}},
        {"a name", "host=localhost port=5433 dbname=zel", at("localhost", "5433")},
        {"a URI's host list, a port each", "postgresql://localhost:1,%2Ftmp:2/zel",
            at("localhost", "1") + std::vector<Slot>{{"/tmp", "", "2"}}},
        {"one address given of two", "host=localhost,localhost hostaddr=,10.1.2.3 port=7 dbname=zel",
            at("localhost", "7") + std::vector<Slot>{{"localhost", "10.1.2.3", "7"}}},
        {"PGHOST", "dbname=zel", at("localhost", "5432"), "localhost"},
        {"a service file", "service=records dbname=zel", at("localhost", "6000")},
        {"more ports than hosts, for libpq to refuse", "host=localhost,localhost port=1,2,3 dbname=zel", {}},
    };
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    for (const auto& c : cases) {
        if (c.pghost)
            ::setenv("PGHOST", c.pghost, 1);
        EXPECT_EQ(lookedUp(c.url), optionsFor(c.slots)) << c.name;
        ::unsetenv("PGHOST");
    }
}

} // namespace
} // namespace zel
