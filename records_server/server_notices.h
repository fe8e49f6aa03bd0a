#pragma once
// What the records server says beside its answers: a NOTICE or WARNING of
// its own, or one that a trigger or a function of an administrator's RAISEs,
// perhaps once for every record sent. libpq would write each to standard
// error as the server wrote it, control characters and all, so a server
// could recolour the terminal or write lines that look like the program's
// own. Instead the connection hands each notice here
// (records_server/server_connection.h), and the program tells it as one
// plain line through its own warning path: the server's words made text
// (catalogue/wire_text.h), cut to a line's length, once per cause for the
// program's whole run. A notice's cause is its SQLSTATE with its message;
// a server that sends ever new ones is told a few times, then once that it
// says more.

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace zel {

// A notice as the server sent it.
struct ServerNotice {
    std::string severity; // "NOTICE", "WARNING", ...
    std::string state; // its SQLSTATE
    std::string message; // its primary message
};

class ServerNotices {
public:
    // How many causes are told; the rest is one line that says there are more.
    static constexpr std::size_t kToldCauses = 10;
    // The longest message told, in bytes; a longer one is cut.
    static constexpr std::size_t kLongestMessage = 300;

    using Tell = std::function<void(const std::string& line)>;

    // Lines go to `tell` (none: nowhere).
    explicit ServerNotices(Tell tell);

    // A notice of the server `server` names (as shown: records_server/
    // records_address.h), without any password already. Called on any
    // thread that talks to the server; a cause told before is not told again.
    void take(const std::string& server, const ServerNotice& notice);

private:
    Tell tell_;
    std::mutex mutex_;
    std::set<std::pair<std::string, std::string>> told_; // the causes told
    bool more_ = false; // said that there are more
};

// "The records server host=db dbname=zel says: NOTICE: <message>", the
// message made text and cut at kLongestMessage.
std::string noticeLine(const std::string& server, const ServerNotice& notice);

} // namespace zel
