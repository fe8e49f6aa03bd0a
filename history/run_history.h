#pragma once
// The update record of one run, kept as the run goes: every event is folded
// into the record; the record is stored as soon as the run has opened its
// port (the first event that is not the run's start or a port that could not
// be opened), and completed with the run's end. A run whose port never opened
// leaves no record; without a store the record is only kept in memory.
//
// The history never stands in the way of the update: a store that cannot be
// written gives one warning through `warn` and the run goes on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/run_record.h"
#include "history/update_history.h"

namespace zel {

class RunHistory {
public:
    using Warn = std::function<void(const std::string& warning)>;

    // `store` (none: no records) must outlive this object; the request as
    // RunRecorder needs it.
    RunHistory(const UpdateHistory* store, const UpdateRequest& request, AdapterInfo adapter, Warn warn);

    // Takes one event of the run, in posting order.
    void onEvent(const WorkerEvent& event);

    // The record's id in the store, once it was stored.
    std::optional<std::int64_t> recordId() const { return recorder_.record().id; }
    const RunRecord& record() const { return recorder_.record(); }

private:
    static bool portOpened(const WorkerEvent& event);
    void check(const HistoryError& error);

    const UpdateHistory* store_;
    RunRecorder recorder_;
    Warn warn_;
    bool stored_ = false;
    bool warned_ = false;
};

} // namespace zel
