#pragma once
// A program's session: everything one program needs for its runs, assembled
// once from the program's options, for the window and the command line
// alike. It owns the program's update records (station/record_keeping.h:
// the history, the bench's name, the sender to the records server), the
// ports its stations hold (station/port_claims.h), the loggers they left
// passing the line through (station/left_lines.h), the stations it opened
// and their stop. A front end makes one, opens its stations through it and
// asks it what the records say; nothing of the records server's code is the
// front end's to include: what a front end names of it (the records server's
// address and its trouble, the fleet, the password in an argument) comes
// through this header.
//
// The records are opened when they are first needed (a station, a listing,
// a question), so that a program that ends before it runs anything (a
// refused confirmation, an unreadable header file) neither opens the history
// nor reaches the records server.
//
// Threads: a station is driven by one thread, the one that opened it, which
// also closes it. stop(), stopOver() and lookAgainIn() are for a program that
// drives all its stations from one thread (the command line); a program whose
// stations have threads of their own (the window) stops each on its thread
// (Station::stop). Everything else may be called from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "history/record_filter.h"
#include "history/update_history.h"
#include "link/clock.h"
#include "records_server/command_line_password.h"
#include "records_server/records_address.h"
#include "records_server/records_server.h"
#include "records_server/sender_news.h"
#include "records_server/server_limits.h"
#include "station/left_lines.h"
#include "station/port_claims.h"
#include "station/record_keeping.h"
#include "station/station.h"
#include "station/update_rules.h"

namespace zel {

// What the records server said to a question, or why it said nothing.
template <typename Answer> using ServerReply = std::variant<Answer, ServerTrouble>;

struct SessionSetup {
    // The history, the records server, the bench's name, the records server's
    // waits (the server's own except in tests), and who is told the records'
    // warnings and news until listen() names another.
    RecordKeepingSetup records = {};
    Clock* clock = &systemClock(); // the jobs' clock, and the stops' deadlines
    // What the bench requires before an update starts (station/
    // update_rules.h); its warnings go where the records' go.
    std::filesystem::path updateRules = kUpdateRulesPath;
};

class Session {
public:
    explicit Session(SessionSetup setup);
    // Closes every station still open (their runs stopped, waited for and
    // recorded), then gives the records on their way to the records server
    // their last moment.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Clock& clock() const { return *setup_.clock; }
    // Who is told the records' warnings and news from now on, in place of
    // the setup's: a window that draws them names itself once it is there,
    // and none before it goes.
    void listen(RecordsWarn warn, RecordsNewsTold news);

    // Who runs the updates and why, from now on, in place of the setup's
    // records' purpose: a window whose technician gives them sets them anew
    // whenever they change. Each run's record takes them as the run starts.
    void setPurpose(RunPurpose purpose);
    RunPurpose purpose() const;
    // What the bench requires before an update starts, read once at the
    // first question; and why no update starts with the purpose as it
    // stands, in `input`'s words (missingForUpdate).
    const UpdateRules& rules();
    std::optional<std::string> missingForUpdate(PurposeInput input = PurposeInput::Window);

    // Opens a station of this session with `setup`: its runs leave their
    // records in the session's history, hold their ports in the session's
    // claims, know the loggers the session's stations left passing the line
    // through, and run on the session's clock; a setup without a warn of its
    // own warns as the records do. No run of it starts while the rules miss
    // something of the purpose: the start is refused with why.
    // `observer` must outlive the station.
    Station& openStation(StationSetup setup, StationObserver& observer);
    // The station's end (Station::~Station), on the thread that drives it.
    void closeStation(Station& station);

    // Every station's stop (Station::stop); over once each one's is.
    void stop(StopMode mode = StopMode::CancelAll);
    bool stopOver();
    // The soonest look again of a station whose stop is not over; 0 once
    // every stop is over.
    std::chrono::milliseconds lookAgainIn() const;

    // The records.
    const std::filesystem::path& historyPath() const { return setup_.records.historyPath; }
    const UpdateHistory& history() { return keeping().history(); }
    // The records server the options, the environment or the file name; none
    // without one.
    std::optional<std::string> recordsServer() const;
    // Sends what waits for the records server, within its exit wait; true
    // when nothing waits (RecordKeeping::finish).
    bool sendWaiting() { return keeping().finish(); }
    // Every bench's records on the records server at `url` that pass
    // `filter`, and the fleet it knows, asked once what waited there has gone
    // out (RecordKeeping::ask).
    ServerReply<std::vector<RunRecord>> serverRecords(const std::string& url, const RecordFilter& filter);
    ServerReply<Fleet> fleet(const std::string& url);
    // Every bench's chain as the records server at `url` holds it, asked
    // the same way.
    ServerReply<std::vector<ServerChain>> serverChains(const std::string& url);
    // This bench's name in its records.
    const std::string& bench() { return keeping().bench(); }

private:
    RecordKeeping& keeping();
    void warn(const std::string& warning) const;
    void tell(const RecordsNews& news) const;

    const SessionSetup setup_;
    const std::shared_ptr<PortClaims> claims_ = std::make_shared<PortClaims>();
    const std::shared_ptr<LeftLines> leftLines_ = std::make_shared<LeftLines>();

    mutable std::mutex listenersMutex_;
    RecordsWarn warn_;
    RecordsNewsTold news_;

    mutable std::mutex purposeMutex_;
    std::function<RunPurpose()> purpose_;

    std::once_flag rulesRead_;
    UpdateRules rules_;

    std::mutex keepingMutex_;
    std::unique_ptr<RecordKeeping> keeping_; // opened at its first use

    mutable std::mutex stationsMutex_;
    std::vector<std::unique_ptr<Station>> stations_;
};

} // namespace zel
