#pragma once
// The update record of one run, kept as the run goes: every event is folded
// into the record; the record is stored as soon as the run has opened its
// port (the first event that is not the run's start or a port that could not
// be opened), and completed with the run's end. A run whose port never opened
// leaves no record; without a store the record is only kept in memory.
//
// The record carries its bench's name and an id made for it here, so the
// records server keeps it once however often it is sent; once it is complete
// in the history, the records sender is given its cue.
//
// The history never stands in the way of the update: a store that cannot be
// written gives one warning through `warn` and the run goes on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/run_account.h"
#include "history/run_record.h"
#include "history/update_history.h"

namespace zel {

// Where a bench keeps the records of its runs.
struct BenchRecords {
    const UpdateHistory* history = nullptr; // the local history; none: records only in memory
    std::string bench; // the bench's name in its records
    // A record was completed in the history: the records sender's cue to
    // send what waits. Called on the thread that feeds the events.
    std::function<void()> completed = {};
    // Who runs the bench's updates and why, as it stands when a run starts;
    // none: nobody named, no reason given.
    std::function<RunPurpose()> purpose = {};
};

class RunHistory {
public:
    using Warn = std::function<void(const std::string& warning)>;

    // `records` (none: records only in memory) must outlive this object; the
    // request as RunRecorder needs it.
    RunHistory(const BenchRecords* records, const UpdateRequest& request, AdapterInfo adapter, Warn warn);

    // Takes one event of the run, in posting order.
    void onEvent(const WorkerEvent& event);

    // The record's id in the store, once it was stored.
    std::optional<std::int64_t> recordId() const { return recorder_.record().id; }
    const RunRecord& record() const { return recorder_.record(); }
    // How the run ended, once its end event came (RunRecorder::end).
    const std::optional<RunEnd>& end() const { return recorder_.end(); }

private:
    static bool portOpened(const WorkerEvent& event);
    void check(const HistoryError& error);

    const BenchRecords* records_;
    RunRecorder recorder_;
    Warn warn_;
    bool stored_ = false;
    bool warned_ = false;
};

} // namespace zel
