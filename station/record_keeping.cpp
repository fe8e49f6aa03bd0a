/*
 * Opens the key, the history that uses it and, where an address is found, the sender, in the order
 * the members are declared. A completed record sets a flag and wakes the sender. Finishing happens
 * once: it signs a checkpoint if the flag is set, then gives the sender a limited wait.
 */
#include "station/record_keeping.h"

namespace zel {
namespace {

// The bench's key; none, and one warning, where it cannot be read or made.
std::shared_ptr<const SigningKey> openKey(const std::filesystem::path& path, const RecordsWarn& warn)
{
    auto key = SigningKey::open(path);
    if (key)
        return std::make_shared<const SigningKey>(*key);
    if (warn)
        warn(key.error().warning + " Update records are stored unsealed until it can be read.");
    return nullptr;
}

} // namespace

RecordKeeping::RecordKeeping(RecordKeepingSetup setup)
    : limits_(setup.limits)
    , warn_(setup.warn)
    , key_(openKey(setup.keyPath, setup.warn))
    , history_(setup.historyPath, UpdateHistory::kDefaultBusyTimeout, key_)
    , records_{&history_, setup.bench.empty() ? hostBenchName() : setup.bench,
          [this] {
              completedOne_ = true;
              if (sender_)
                  sender_->wake();
          },
          std::move(setup.purpose)}
    , notices_(setup.warn)
{
    if (const auto url = recordsUrl(setup.urlOption, setup.recordsConfig)) {
        // The warn callback is moved away only here, after the members above took their copies.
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
    // A later call, such as the destructor's after ask(), gets the first answer without signing or
    // waiting again.
    if (finished_)
        return allSent_;
    finished_ = true;
    // Comes before the test for a sender, so that a program without a records server signs too.
    signExitCheckpoint();
    if (!sender_)
        return allSent_;
    allSent_ = sender_->finish(limit);
    return allSent_;
}

void RecordKeeping::signExitCheckpoint()
{
    // A program that only listed records adds no checkpoint.
    if (!completedOne_)
        return;
    const auto signedNow = history_.signCheckpoint();
    if (!signedNow && warn_)
        warn_(signedNow.error().warning);
}

} // namespace zel
