#pragma once
// A connection to the PostgreSQL records server, through libpq. The address
// is a libpq connection string, a URI or key=value pairs; passwords come as
// PostgreSQL users expect them (~/.pgpass, PGPASSFILE, PGPASSWORD, a service
// file, or the string itself), and sslmode works as libpq defines it.
//
// Nothing here waits longer than its limit, nor past the program's end:
// connecting and every query run on libpq's non-blocking calls, watching the
// server's socket and a stop descriptor together, so a program that ends
// drops the connection at once. Every value goes to the server as a query
// parameter; the statements are the program's own.
//
// The name lookup too: libpq would look the host up with a call that
// nothing can cut short, so the program looks it up itself and hands libpq
// the address (records_server/name_lookup.h).
//
// A failure is told in plain words (no such host, connection refused,
// authentication failed, no such database, TLS required, ...), and what the
// server says beside its answers goes to the program's own handler
// (records_server/server_notices.h), never to standard error as it came. Text
// of the server's is made text (catalogue/wire_text.h), and no text made here
// holds the password: neither the one in the address nor one libpq found
// elsewhere.

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records_server/server_limits.h"
#include "records_server/server_notices.h"

namespace zel {

struct ServerTrouble {
    std::string why; // plain words, without the password
    // The program is ending, which cut a wait short: `why` then says what
    // was still awaited ("no answer", "the name lookup of db.example did not
    // answer"), and `waited` for how long.
    bool stopped = false;
    std::string state = {}; // the server's SQLSTATE for a statement it refused
    std::chrono::milliseconds waited{0};
};

// A value sent or read: text as PostgreSQL writes it, or none (NULL).
using ServerValue = std::optional<std::string>;

// The rows a query gave.
class ServerRows {
public:
    explicit ServerRows(PGresult* result)
        : result_(result)
    {
    }

    int rows() const { return PQntuples(result_.get()); }
    // A value as text (catalogue/wire_text.h): what other programs wrote to the
    // server, and a database of encoding SQL_ASCII keeps any bytes.
    ServerValue value(int row, int column) const;
    // The command status of the statement: "INSERT 0 1", "COMMIT", "ROLLBACK", ...
    std::string status() const { return PQcmdStatus(result_.get()); }

private:
    struct Clear {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    std::unique_ptr<PGresult, Clear> result_;
};

using ServerAnswer = std::variant<ServerRows, ServerTrouble>;

class ServerConnection {
public:
    // Connects to `url`. `stop` turns readable when the program ends (-1:
    // never). The server's notices go to `notices` (none: nowhere), which
    // must outlive the connection.
    static std::variant<ServerConnection, ServerTrouble> open(
        const std::string& url, int stop, ServerLimits limits = {}, ServerNotices* notices = nullptr);

    // Runs `sql` with `values` as its parameters $1, $2, ...; without values
    // `sql` may be several statements.
    ServerAnswer query(const std::string& sql, const std::vector<ServerValue>& values = {});
    // Prepares `sql` as `name` for this connection.
    std::optional<ServerTrouble> prepare(const std::string& name, const std::string& sql);
    // Runs the statement prepared as `name`.
    ServerAnswer run(const std::string& name, const std::vector<ServerValue>& values);
    // Commits the transaction begun with BEGIN. The server answers the COMMIT
    // of a transaction that failed with the status ROLLBACK and no error:
    // nothing of it is kept, and that is a trouble too.
    std::optional<ServerTrouble> commit();

    // False once the connection broke; a new one must be opened.
    bool usable() const;

private:
    struct Finish {
        void operator()(PGconn* connection) const { PQfinish(connection); }
    };
    using Handle = std::unique_ptr<PGconn, Finish>;
    // What the texts made here leave out and where the notices go: in a
    // place of its own, which stays where it is while the connection
    // moves, since libpq keeps its address for the notices.
    struct Listener {
        std::vector<std::string> secrets; // passwords that no text may hold
        std::string server; // the address as shown
        ServerNotices* notices;
    };

    ServerConnection(Handle connection, int stop, ServerLimits limits, std::unique_ptr<Listener> listener);

    // Sends what libpq holds and waits for the whole answer; the last result.
    ServerAnswer answer();
    ServerTrouble failure(const std::string& libpqText) const;
    // Reads a database of encoding SQL_ASCII without conversion.
    std::optional<ServerTrouble> convertNothingForAnyBytes();
    static void notice(void* listener, const PGresult* notice);

    std::unique_ptr<Listener> listener_; // goes after the connection, which may still hand it notices
    Handle connection_;
    int stop_;
    ServerLimits limits_;
};

// Whether the server refused a statement for the values it was given, which
// another record would not meet: a data exception (SQLSTATE class 22: a
// value too long for its column, text its database's encoding cannot hold,
// a value that is not of its type), an integrity constraint (class 23: a
// CHECK or a NOT NULL an administrator added, a unique index on other
// columns) or a program limit (54000: an index row too big for its index).
// Everything else (no connection, no privilege, no table, a server that
// stops, a lack of disk or memory, a conflict with another transaction)
// concerns every record alike. The trouble's `why` is then the server's own
// words.
bool refusedForContent(const ServerTrouble& trouble);

// `text` with every password in `secrets` replaced by "***".
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets);

// The plain words for what libpq reported as `message` (its first line,
// for a failure these words do not cover).
std::string plainReason(const std::string& message);

} // namespace zel
