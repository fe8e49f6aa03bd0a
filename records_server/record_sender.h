#pragma once
// The records sender: copies a bench's update records from its local history
// to the records server, in a thread of its own, so that no update ever
// waits for the server.
//
// Local first: a record is written to the local history as always, and put
// on its outbox in the same transaction (history/outbox.h). The sender reads
// the outbox in order and sends a piece at a time in one transaction of the
// server's; only what the server has confirmed leaves the outbox. A piece
// cut off halfway, by a server that stopped or a program that ended, stays
// on the outbox whole, and the server keeps each record once by its uuid, so
// nothing is lost and nothing is stored twice.
//
// It sends what waits when it starts (so any start of either program, a
// listing too, sends what an earlier one left) and whenever a record is
// complete (wake()). While the server cannot be reached, the records wait:
// one warning says why, and the next cue, or the retry wait of the limits
// while the program runs, tries again; once records that waited go out, the
// news says how many (records_server/sender_news.h). A
// record the server refuses for what it holds (records_server/server_connection.h,
// refusedForContent) is parked on the outbox with the server's reason and
// told once, in one line for the records of a round, and the records
// behind it go on; it is not sent again until it is unparked. finish()
// gives the sender a last moment at the program's end, and never more: a
// wait for the server, or for the name lookup of its host, is cut short
// then, and one that had gone unanswered for half that moment is told as a
// trouble too.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "records_server/records_server.h"
#include "history/update_history.h"
#include "records_server/sender_news.h"

namespace zel {

struct SenderSetup {
    std::string url; // the records server's address
    const UpdateHistory* history = nullptr; // the local history; must outlive the sender
    std::string bench; // names the unsealed records that carry no bench (those kept before benches had names)
    // One line in plain words when the server cannot be reached, once until
    // it can again, with how many records wait; and when it refused records,
    // which are parked. Called on the sender's thread.
    std::function<void(const std::string& warning)> warn = {};
    // After every try that could not reach the server, how many records wait;
    // once records that waited went out, how many. Called on the sender's
    // thread.
    std::function<void(const RecordsNews& news)> news = {};
    ServerLimits limits = {};
    std::size_t piece = 250; // records sent in one transaction
    // Where the server's notices go (none: nowhere); must outlive the sender.
    ServerNotices* notices = nullptr;
};

class RecordSender {
public:
    // Starts the sender, which sends what waits at once.
    explicit RecordSender(SenderSetup setup);
    // Stops at once: what has not been sent waits for the next start.
    ~RecordSender();
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;

    // A record is complete in the history: send what waits.
    void wake();

    // Waits until nothing is left to send, the server could not be reached,
    // or `limit` (the exit wait of the limits unless told) has passed, and
    // stops the sender. True when everything waiting went out.
    bool finish();
    bool finish(std::chrono::milliseconds limit);

private:
    // The records parked in one round: how many, and the first of them.
    struct Parked {
        std::size_t count = 0;
        std::string first; // "record 12 (/dev/ttyUSB0, started 2026-12-16T09:02:14.120Z)"
        std::string reason; // the server's, for the first
    };

    void loop();
    // Sends the outbox in pieces; false when the server could not be
    // reached or the program ends.
    bool sendWaiting();
    bool sendPieces(Parked& parked);
    bool sendPiece(std::vector<RunRecord>& records, std::optional<RecordsServer>& server, Parked& parked);
    // Takes what the server holds off the outbox and parks what it refused;
    // gives how many the server holds.
    std::size_t settle(
        const std::vector<RunRecord>& records, const std::vector<RecordRefused>& refused, Parked& parked);
    void report(const ServerTrouble& trouble);
    void tell(const Parked& parked);
    void stop();

    const SenderSetup setup_;
    const int stopSignal_; // an eventfd: readable once the sender stops
    std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = true; // a cue not yet taken: the first round sends what waits
    bool busy_ = false;
    bool stopping_ = false;
    bool allSent_ = false; // the last round left nothing behind
    SenderNews news_; // on the sender's thread only
    std::thread thread_;
};

} // namespace zel
