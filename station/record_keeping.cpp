#include "station/record_keeping.h"

namespace zel {

RecordKeeping::RecordKeeping(RecordKeepingSetup setup)
    : limits_(setup.limits)
    , history_(setup.historyPath)
    , records_{&history_, setup.bench.empty() ? hostBenchName() : setup.bench,
          [this] {
              if (sender_)
                  sender_->wake();
          }}
    , notices_(setup.warn)
{
    if (const auto url = recordsUrl(setup.urlOption, setup.recordsConfig)) {
        SenderSetup sender{*url, &history_, records_.bench, std::move(setup.warn), std::move(setup.news), setup.limits};
        sender.notices = &notices_;
        sender_ = std::make_unique<RecordSender>(std::move(sender));
    }
}

RecordKeeping::~RecordKeeping()
{
    finish();
}

bool RecordKeeping::finish()
{
    return finish(limits_.exit);
}

// The sender stays, stopped: a cue after its end changes nothing.
bool RecordKeeping::finish(std::chrono::milliseconds limit)
{
    if (!sender_ || finished_)
        return allSent_;
    finished_ = true;
    allSent_ = sender_->finish(limit);
    return allSent_;
}

} // namespace zel
