#include "records_server/name_lookup.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "catalogue/wire_text.h"
#include "link/event_fd.h"

namespace zel {
namespace {

// One lookup of a name, shared by the thread that makes it and whoever waits
// for its answer; the last of them to let go of it closes it.
class Lookup {
public:
    explicit Lookup(std::string name)
        : name_(std::move(name))
        , answered_(makeEventFd())
    {
    }
    ~Lookup() { ::close(answered_); }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    // Readable once the answer is there.
    int answered() const { return answered_; }
    bool done() const
    {
        const std::lock_guard lock(mutex_);
        return done_;
    }
    // getaddrinfo()'s status and the addresses it found, as numeric text.
    std::pair<int, std::vector<std::string>> answer() const
    {
        const std::lock_guard lock(mutex_);
        return {status_, addresses_};
    }

    // On the lookup's own thread: as libpq asks, any family, for a stream.
    void run()
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(name_.c_str(), nullptr, &hints, &found);
        std::vector<std::string> addresses;
        for (const addrinfo* each = status == 0 ? found : nullptr; each; each = each->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(each->ai_addr, each->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0
                && std::find(addresses.begin(), addresses.end(), text) == addresses.end())
                addresses.emplace_back(text);
        }
        if (found)
            ::freeaddrinfo(found);
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
            status_ = status;
            addresses_ = std::move(addresses);
        }
        signalEventFd(answered_);
    }

private:
    const std::string name_;
    const int answered_;
    mutable std::mutex mutex_;
    bool done_ = false;
    int status_ = 0;
    std::vector<std::string> addresses_;
};

// The lookup of `name` that still runs, or a new one on a thread of its own.
std::shared_ptr<Lookup> lookupOf(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Lookup>> running;
    const std::lock_guard lock(mutex);
    if (auto lookup = running[name].lock(); lookup && !lookup->done())
        return lookup;
    auto lookup = std::make_shared<Lookup>(name);
    std::thread([lookup] { lookup->run(); }).detach();
    running[name] = lookup;
    return lookup;
}

std::vector<std::string> listOf(const std::string& text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    for (std::size_t from = 0;;) {
        const auto comma = text.find(',', from);
        items.push_back(text.substr(from, comma - from));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (&item == &items.front() ? "" : ",") + item;
    return text;
}

// The hosts libpq would try, each with its address (empty: none given) and
// its port (empty: the default).
struct Hosts {
    std::vector<std::string> names, addresses, ports;
};

using Options = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

std::string valueOf(const Options& options, const char* key)
{
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (std::strcmp(option->keyword, key) == 0 && option->val)
            return option->val;
    }
    return {};
}

// The host, hostaddr and port options as libpq reads them from `url`, a
// service file and the environment. It is asked without connecting: it reads
// every option before it checks them, and one it refuses (the sslmode given
// here) ends the connection before anything is looked up.
std::optional<Hosts> hostsOf(const std::string& url)
{
    const char* keys[] = {"dbname", "sslmode", nullptr};
    const char* values[] = {url.c_str(), "refused-before-connecting", nullptr};
    const std::unique_ptr<PGconn, decltype(&PQfinish)> unconnected(PQconnectStartParams(keys, values, 1), &PQfinish);
    if (!unconnected)
        return std::nullopt;
    const Options options(PQconninfo(unconnected.get()), &PQconninfoFree);
    if (!options)
        return std::nullopt;
    Hosts hosts{
        listOf(valueOf(options, "host")), listOf(valueOf(options, "hostaddr")), listOf(valueOf(options, "port"))};
    // libpq's own rules: one host for each address if addresses are given,
    // else for each name, else the default host; one port for all or one
    // for each. Lists that do not match are left to libpq, which says so.
    const std::size_t count
        = !hosts.addresses.empty() ? hosts.addresses.size() : std::max<std::size_t>(hosts.names.size(), 1);
    if (!hosts.names.empty() && hosts.names.size() != count)
        return std::nullopt;
    if (hosts.ports.size() == 1)
        hosts.ports.resize(count, hosts.ports.front());
    if (!hosts.ports.empty() && hosts.ports.size() != count)
        return std::nullopt;
    hosts.names.resize(count);
    hosts.addresses.resize(count);
    hosts.ports.resize(count);
    return hosts;
}

bool numeric(const std::string& name)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, name.c_str(), address) == 1 || ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The host `index` needs its name looked up: a name that is neither a
// socket's nor a numeric address, without an address of its own.
bool needsLookup(const Hosts& hosts, std::size_t index)
{
    const std::string& name = hosts.names[index];
    return hosts.addresses[index].empty() && !name.empty() && name.front() != '/' && name.front() != '@'
        && !numeric(name);
}

std::string lookupFailure(const std::string& name, int status)
{
    if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_ADDRFAMILY)
        return "no such host";
    return "the name lookup of " + wireText(name) + " failed: " + ::gai_strerror(status);
}

} // namespace

std::variant<HostOptions, ServerTrouble> lookUpHosts(const std::string& url, int stop, const WaitBound& bound)
{
    const auto hosts = hostsOf(url);
    if (!hosts)
        return HostOptions{};
    // Every name's lookup starts at once; they are awaited in turn.
    std::map<std::string, std::shared_ptr<Lookup>> lookups;
    try {
        for (std::size_t index = 0; index < hosts->names.size(); ++index) {
            if (needsLookup(*hosts, index) && !lookups.count(hosts->names[index]))
                lookups[hosts->names[index]] = lookupOf(hosts->names[index]);
        }
    } catch (const std::system_error& error) {
        return ServerTrouble{std::string("the name lookup could not start: ") + error.what()};
    }
    if (lookups.empty())
        return HostOptions{};
    Hosts found;
    std::optional<std::string> failure;
    for (std::size_t index = 0; index < hosts->names.size(); ++index) {
        const std::string& name = hosts->names[index];
        std::vector<std::string> addresses{hosts->addresses[index]};
        if (needsLookup(*hosts, index)) {
            const Lookup& lookup = *lookups.at(name);
            if (!lookup.done()) {
                if (auto trouble = awaitAnswer(lookup.answered(), POLLIN, stop, bound,
                        "the name lookup of " + wireText(name) + " did not answer"))
                    return *trouble;
            }
            const auto [status, answer] = lookup.answer();
            if (status != 0 && !failure)
                failure = lookupFailure(name, status);
            addresses = answer;
        }
        for (const auto& address : addresses) {
            found.names.push_back(name);
            found.addresses.push_back(address);
            found.ports.push_back(hosts->ports[index]);
        }
    }
    if (found.names.empty())
        return ServerTrouble{failure.value_or("no such host")};
    HostOptions options{{"host", joined(found.names)}, {"hostaddr", joined(found.addresses)}};
    if (std::any_of(found.ports.begin(), found.ports.end(), [](const auto& port) { return !port.empty(); }))
        options.emplace_back("port", joined(found.ports));
    return options;
}

} // namespace zel
