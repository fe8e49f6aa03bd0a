#pragma once
// How long the program waits for the records server, at the most. Each wait
// is also cut short by the program's end (records_server/server_connection.h);
// tests hand shorter limits to whatever waits.

#include <chrono>

namespace zel {

struct ServerLimits {
    // For a connection: the name lookup of its host, the connection and its
    // log-in together.
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds answer{30000}; // for each query's answer
    // The program's end gives the records still being sent this long; a
    // listing at the command line reaches the server within it, or says why
    // not.
    std::chrono::milliseconds exit{3000};
    // While the program runs, records left waiting because the server could
    // not be reached are offered again this often, without waiting for the
    // next run's record.
    std::chrono::milliseconds retry{30000};
};

} // namespace zel
