#pragma once
// A program's update records, the part of its session (station/session.h)
// that keeps them: the bench's history file, the bench's name in each record,
// and, where a records server is named (records_server/records_address.h),
// the sender that copies every completed record there, cued by the record's
// completion (records_server/record_sender.h). The stations of the program
// write their runs' records through records(); nothing else is needed to
// keep them.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/signing_key.h"
#include "history/run_history.h"
#include "history/update_history.h"
#include "link/deadline.h"
#include "records_server/record_sender.h"
#include "records_server/records_address.h"
#include "records_server/server_notices.h"

namespace zel {

using RecordsWarn = std::function<void(const std::string& warning)>;
using RecordsNewsTold = std::function<void(const RecordsNews& news)>;

struct RecordKeepingSetup {
    std::filesystem::path historyPath = defaultHistoryPath();
    std::optional<std::string> urlOption = {}; // --records-url as given; none: the environment or the file decide
    std::filesystem::path recordsConfig = kRecordsConfig;
    std::string bench = {}; // the bench's name; empty: the host name
    // A records server that cannot be reached, once until it can again, and
    // records it refused, which are parked, and each of the server's notices
    // once (records_server/server_notices.h). Called on the sender's thread,
    // or the thread of a listing.
    RecordsWarn warn = {};
    // How many records wait while the server cannot be reached, and how many
    // went out once it could (records_server/sender_news.h). Called on the
    // sender's thread.
    RecordsNewsTold news = {};
    ServerLimits limits = {};
    // The bench's key, which seals each completed record (history/
    // bench_key.h); made there at the first use. A key that cannot be read
    // or made is one warning, and the records are stored unsealed.
    std::filesystem::path keyPath = defaultBenchKeyPath();
    // Who runs the updates and why, as it stands when a run starts.
    std::function<RunPurpose()> purpose = {};
};

class RecordKeeping {
public:
    // Opens the history and, with a records server, starts the sender, which
    // at once sends what an earlier program left waiting.
    explicit RecordKeeping(RecordKeepingSetup setup);
    // finish()
    ~RecordKeeping();
    RecordKeeping(const RecordKeeping&) = delete;
    RecordKeeping& operator=(const RecordKeeping&) = delete;

    const UpdateHistory& history() const { return history_; }
    // Where the stations leave their runs' records.
    const BenchRecords& records() const { return records_; }
    const std::string& bench() const { return records_.bench; }

    // The key the records are sealed with; none: they are stored unsealed.
    const SigningKey* key() const { return key_.get(); }

    // The last moment for records still on their way, the exit wait of the
    // limits (or `limit`) at the most; true when nothing waits to be sent.
    // Without a records server there is nothing to wait for. Once this
    // program completed a record, the key signs a checkpoint of the chain
    // first (the program's exit).
    bool finish();
    bool finish(std::chrono::milliseconds limit);

    // One question for the records server at `url`, `question(server)`: its
    // answer, or why there is none. The server is reached while the records
    // that waited at the start go out, and asked once they are out, so that
    // the answer holds them; reaching it and sending share one exit wait, so
    // a server that does not answer, or a name lookup that does not, costs
    // the question that wait once. Finishes the sender.
    template <typename Question> auto ask(const std::string& url, Question question)
    {
        // A wait for the network, on the monotonic clock: the jobs' clock
        // may be a test's that skips waits.
        const Deadline exit(systemClock(), limits_.exit);
        auto opened = RecordsServer::open(url, -1, {.connect = limits_.exit, .answer = limits_.answer}, &notices_);
        finish(exit.left());
        using Answer = decltype(question(std::get<RecordsServer>(opened)));
        if (auto* trouble = std::get_if<ServerTrouble>(&opened))
            return Answer(*trouble);
        return question(std::get<RecordsServer>(opened));
    }

private:
    void signExitCheckpoint();

    const ServerLimits limits_;
    const RecordsWarn warn_;
    const std::shared_ptr<const SigningKey> key_;
    UpdateHistory history_;
    BenchRecords records_;
    // What the server says to the sender and to a question, each cause once.
    ServerNotices notices_;
    std::unique_ptr<RecordSender> sender_; // goes before the history and the notices it uses
    bool finished_ = false;
    bool allSent_ = true;
    std::atomic<bool> completedOne_ = false; // a record completed since the start
};

} // namespace zel
