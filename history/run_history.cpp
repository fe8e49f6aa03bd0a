/*
 * Feeds a run's events to its recorder and stores the record at two points: when the port has
 * opened and when the run ends. Each event is folded before anything is stored, so the stored
 * record already includes it. Failures of the store go to check and never stop the run.
 */
#include "history/run_history.h"

#include "history/record_uuid.h"
#include "link/failure_codes.h"

namespace zel {

RunHistory::RunHistory(const BenchRecords* records, const UpdateRequest& request, AdapterInfo adapter, Warn warn)
    : records_(records)
    , recorder_(request, std::move(adapter))
    , warn_(std::move(warn))
{
    const RunPurpose purpose = records && records->purpose ? records->purpose() : RunPurpose{};
    recorder_.setOrigin(records ? records->bench : std::string(), newRecordUuid(), accountOfNow(purpose));
}

bool RunHistory::portOpened(const WorkerEvent& event)
{
    return event.code != cEV_START && !(event.code == cEV_FAILED && event.value == cEX_PORT_NOT_READY);
}

void RunHistory::onEvent(const WorkerEvent& event)
{
    const bool ended = recorder_.fold(event);
    if (records_ == nullptr || records_->history == nullptr)
        return;
    const UpdateHistory& store = *records_->history;
    // stored_ is set before begin is tried: a failed begin is not repeated at each event, yet
    // complete is still called at the end. A run whose first event after its start is its end goes
    // through both blocks in one call.
    if (!stored_ && portOpened(event)) {
        stored_ = true;
        const auto id = store.begin(recorder_.record());
        if (id)
            recorder_.setId(*id);
        else
            check(id.error());
    }
    if (ended && stored_) {
        const auto completed = store.complete(recorder_.record());
        if (completed) {
            // complete returns the id to use from here on, which also covers a begin that gave
            // none.
            recorder_.setId(*completed);
            if (records_->completed)
                records_->completed();
        } else {
            check(completed.error());
        }
    }
}

// One warning per run is enough: the next call would most likely say the same.
void RunHistory::check(const HistoryError& error)
{
    if (warned_ || !warn_)
        return;
    warned_ = true;
    warn_(error.warning);
}

} // namespace zel
