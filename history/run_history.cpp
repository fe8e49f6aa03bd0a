#include "history/run_history.h"

#include "link/failure_codes.h"

namespace zel {

RunHistory::RunHistory(const UpdateHistory* store, const UpdateRequest& request, AdapterInfo adapter, Warn warn)
    : store_(store)
    , recorder_(request, std::move(adapter))
    , warn_(std::move(warn))
{
}

bool RunHistory::portOpened(const WorkerEvent& event)
{
    return event.code != cEV_START && !(event.code == cEV_FAILED && event.value == cEX_PORT_NOT_READY);
}

void RunHistory::onEvent(const WorkerEvent& event)
{
    const bool ended = recorder_.fold(event);
    if (store_ == nullptr)
        return;
    if (!stored_ && portOpened(event)) {
        stored_ = true;
        const auto id = store_->begin(recorder_.record());
        if (id)
            recorder_.setId(*id);
        else
            check(id.error());
    }
    if (ended && stored_) {
        const auto completed = store_->complete(recorder_.record());
        if (completed)
            recorder_.setId(*completed);
        else
            check(completed.error());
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
