#pragma once
// The records server as the program uses it: a PostgreSQL database that
// every bench writes its update records to, and that a listing or the fleet
// overview reads across benches. Opening it makes its tables on first use
// (records_server/server_schema.h), or says in plain words why it cannot; tables of
// a newer schema than this program knows are left alone, and those of an
// older one get the columns they lack.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/record_chain.h"
#include "history/record_filter.h"
#include "history/run_record.h"
#include "records_server/server_connection.h"

namespace zel {

// A logger as its latest run left it: by its adapter's serial number, or,
// on a port without one (a pseudo-terminal, a port without USB information),
// by its bench and port, where every logger without one counts as the same.
struct FleetLogger {
    std::string adapter; // empty: none known
    std::string port; // of its latest run
    std::optional<std::string> moduleVersion; // the latest one known: after an update, else as found
    std::optional<std::int64_t> resultCode; // of its latest run; none while it is unfinished
    std::optional<std::string> result;
    std::optional<std::string> reason; // why its latest run failed, as its record says
    std::string bench;
    std::string lastRun; // its latest run's start
};

// The failed runs of an image with one code that give one reason in their
// records (none: records of an older program, which kept no reason).
struct FleetFailure {
    std::int64_t code = 0;
    std::optional<std::string> reason;
    std::int64_t runs = 0;

    bool operator==(const FleetFailure&) const = default;
};

// An image (class, version and the SHA-256 of its stored bytes) and how its
// runs went.
struct FleetImage {
    std::optional<std::int64_t> imageClass;
    std::string version;
    std::optional<std::string> sha256;
    std::int64_t runs = 0;
    std::int64_t successes = 0;
    std::vector<FleetFailure> failures; // by code, each code's reasons with the most runs first
};

// A record the server refused for what it holds (refusedForContent): its
// place among the records sent, and the server's reason with its SQLSTATE.
struct RecordRefused {
    std::size_t index = 0;
    std::string reason;
};

struct Fleet {
    std::vector<FleetLogger> loggers; // by adapter
    std::vector<FleetImage> images; // by class, version, SHA-256
};

// A bench's chain as the server holds it (RecordsServer::chains): the key
// registered for the bench with its first sealed record (none: its records
// came before the server registered keys, or none of them is sealed), and
// its records as a check of the chain reads them.
struct ServerChain {
    std::string bench;
    std::optional<std::string> registeredKey;
    std::vector<ChainEntry> entries;
};

class RecordsServer {
public:
    // Connects to `url` (records_server/server_connection.h for `stop`, the
    // limits and the notices) and makes the tables where there are none yet.
    static std::variant<RecordsServer, ServerTrouble> open(
        const std::string& url, int stop, ServerLimits limits = {}, ServerNotices* notices = nullptr);

    // Stores `records` in one transaction: all of them, or none. A record
    // the server holds already, by its uuid, is not stored again. A sealed
    // record registers its bench's key where the bench has none registered.
    std::optional<ServerTrouble> send(const std::vector<RunRecord>& records);

    // Stores `records` as send() does; where the server refuses one of them
    // for what it holds, stores every other one and gives those it refused,
    // in their order.
    // The piece goes in one transaction; only a piece the server refused is
    // sent again, each record behind a savepoint of its own. A trouble that
    // concerns every record stores none.
    std::variant<std::vector<RecordRefused>, ServerTrouble> deliver(const std::vector<RunRecord>& records);

    // Every bench's records that pass `filter`, newest start first; a
    // record's id is the server's.
    std::variant<std::vector<RunRecord>, ServerTrouble> list(const RecordFilter& filter);

    std::variant<Fleet, ServerTrouble> fleet();

    // Every bench's chain, by bench: each bench that has records or a
    // registered key.
    std::variant<std::vector<ServerChain>, ServerTrouble> chains();

    // False once the connection broke.
    bool usable() const { return connection_.usable(); }

private:
    explicit RecordsServer(ServerConnection connection);
    std::optional<ServerTrouble> makeTables();
    std::optional<ServerTrouble> addMissingColumns();
    std::optional<ServerTrouble> makeKeysTable();
    std::optional<ServerTrouble> insert(const RunRecord& record);
    std::variant<std::vector<RecordRefused>, ServerTrouble> sendEach(const std::vector<RunRecord>& records);
    void rollBack();

    ServerConnection connection_;
};

} // namespace zel
