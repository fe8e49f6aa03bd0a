#pragma once
// A program's update records, wired once for the window and the command line
// alike: the bench's history file, the bench's name in each record, and, where
// a records server is named (records_server/records_address.h), the sender
// that copies every completed record there, cued by the record's completion
// (records_server/record_sender.h). The stations of the program write their
// runs' records through records(); nothing else is needed to keep them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/run_history.h"
#include "history/update_history.h"
#include "records_server/record_sender.h"
#include "records_server/records_address.h"

namespace zel {

struct RecordKeepingSetup {
    std::filesystem::path historyPath = defaultHistoryPath();
    std::optional<std::string> urlOption = {}; // --records-url as given; none: the environment or the file decide
    std::filesystem::path recordsConfig = kRecordsConfig;
    std::string bench = {}; // the bench's name; empty: the host name
    // A records server that cannot be reached, once until it can again.
    // Called on the sender's thread.
    std::function<void(const std::string& warning)> warn = {};
    // How many records wait while the server cannot be reached, and how many
    // went out once it could (records_server/sender_news.h). Called on the
    // sender's thread.
    std::function<void(const RecordsNews& news)> news = {};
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

    // The last moment for records still on their way, RecordSender::kExitWait
    // at the most; true when nothing waits to be sent. Without a records
    // server there is nothing to wait for.
    bool finish();

private:
    UpdateHistory history_;
    BenchRecords records_;
    std::unique_ptr<RecordSender> sender_; // goes before the history it reads
    bool finished_ = false;
    bool allSent_ = true;
};

} // namespace zel
