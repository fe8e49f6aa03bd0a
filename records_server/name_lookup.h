#pragma once
// The host names of a records server's address, looked up before libpq
// connects. libpq would look a name up itself, inside PQconnectStart and
// PQconnectPoll, with a getaddrinfo() that blocks and that nothing can cut
// short: on a bench off its network, with a name server that never answers,
// it would hold the sender for as long as the C library's resolver tries
// (resolv.conf's timeout times its attempts, 10 s by default), past every
// limit of the program and past its end.
//
// So each name is looked up on a thread of the lookup's own, which a caller
// whose wait is over leaves behind: the thread ends by itself when the C
// library gives up, and a later connection that asks for the same name
// while it still runs waits for that same lookup instead of starting
// another. libpq is then handed each address found as `hostaddr` beside its
// `host`: it connects to the address and looks nothing up, and it still
// checks the server's TLS certificate against the host's name
// (sslmode=verify-full) and finds the password in ~/.pgpass by it.
//
// The hosts are those libpq would try: the address's own list (a URI's or
// host=a,b), else a service file's or PGHOST's. A socket directory, an
// abstract socket (@name), a numeric address and a host whose hostaddr is
// given need no lookup.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "records_server/bounded_wait.h"

namespace zel {

// The options that go over the address's own when libpq is started: host,
// hostaddr and, where the address gives ports, port; one entry in each for
// every address found. Empty when no name needed a lookup.
using HostOptions = std::vector<std::pair<std::string, std::string>>;

// Looks up the host names of `url` within `bound`, cut short by `stop` (-1:
// never). A name that does not exist is left out while another host remains
// ("no such host" when none does); a lookup that does not answer in time is
// the trouble "the name lookup of NAME did not answer within 10 s".
std::variant<HostOptions, ServerTrouble> lookUpHosts(const std::string& url, int stop, const WaitBound& bound);

} // namespace zel
