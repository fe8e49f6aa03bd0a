#pragma once
// Where a bench's records server is, and how the program names it in what it
// shows. The address is a libpq connection string (a URI or key=value pairs),
// given by --records-url (both programs), else by the environment variable
// ZEL_RECORDS_URL, else by the first line of /etc/zel-update/records.conf
// that is neither blank nor a comment (#). An empty --records-url means no
// server, whatever the others say. Without an address the bench keeps its
// records in its local history only.
//
// A password may be written into the address; the program never shows it:
// the address is shown as its host, port, database, user, service and
// sslmode only, each made text (catalogue/wire_text.h). Given on the command
// line, though, every user of the machine can read it
// (records_server/command_line_password.h).

#include <filesystem>
#include <optional>
#include <string>

namespace zel {

inline constexpr const char* kRecordsConfig = "/etc/zel-update/records.conf";
inline constexpr const char* kRecordsUrlVariable = "ZEL_RECORDS_URL";

// The records server's address from `option` (--records-url), the
// environment or `configFile`; none: no server.
std::optional<std::string> recordsUrl(
    const std::optional<std::string>& option, const std::filesystem::path& configFile = kRecordsConfig);

// `url` as shown: "host=db.example port=5432 dbname=records user=bench".
std::string shownAddress(const std::string& url);

// The password written in `url` (empty when it has none); none when libpq
// cannot read `url`.
std::optional<std::string> passwordIn(const std::string& url);

// A bench's name unless it was given one: the machine's host name, made a
// bench's name (history/bench_name.h).
std::string hostBenchName();

} // namespace zel
