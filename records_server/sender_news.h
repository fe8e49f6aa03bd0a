#pragma once
// What the records sender (records_server/record_sender.h) has to tell the
// people at the bench, in the one wording of both front ends:
//
//   - the records server cannot be reached: why, and how many records wait
//     in the local history for the next try. The warning line comes once
//     until the server can be reached again; the news of it after every try
//     that failed, so that a status line shows how many wait now;
//   - records that waited have gone out: how many, once. Records that waited
//     are those an earlier program left behind, and those that stayed behind
//     while the server could not be reached; a run's record that goes out at
//     its end is no news.
//
// The teller keeps what has been told; the sender calls it from its thread,
// and it calls the front end's callbacks there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/update_history.h"

namespace zel {

struct RecordsNews {
    enum class Kind {
        Waiting, // the server could not be reached; `count` records wait in the local history
        Sent, // `count` records that waited have gone out; 0: none waits any more, the trouble is over
    };
    Kind kind = Kind::Waiting;
    std::optional<std::int64_t> count; // none: the history could not be counted
    std::string line; // one line in plain words; empty for a trouble that is over with nothing sent
    std::string brief; // a few words for a narrow status line; empty when nothing waits
};

// "Update records not sent to the records server <server>: <why>; 3 records
// wait in the local history and go out once the records server can be reached again."
std::string waitingLine(const std::string& server, const std::string& why, std::optional<std::int64_t> waiting);
// "3 waiting update records sent to the records server <server>."
std::string sentLine(const std::string& server, std::int64_t sent);

class SenderNews {
public:
    using Warn = std::function<void(const std::string& warning)>;
    using Tell = std::function<void(const RecordsNews& news)>;

    // `server` as it may be shown (records_server/records_address.h);
    // `history` counts what waits. Either callback may be empty.
    SenderNews(std::string server, const UpdateHistory* history, Warn warn, Tell tell);

    // A piece of records reached the server.
    void sent(std::size_t records);
    // A try ended with the server out of reach.
    void notSent(const std::string& why);
    // A try ended with nothing left to send.
    void allSent();

private:
    const std::string server_;
    const UpdateHistory* history_;
    const Warn warn_;
    const Tell tell_;
    bool warned_ = false; // the trouble was told since the server was last reached
    bool waitingTold_ = false; // the front end shows records waiting
    bool owed_ = true; // records that go out now have waited: their going out is news
    std::int64_t sentSince_ = 0; // records that reached the server since the last trouble
};

} // namespace zel
