/*
 * Words and times what is told about records that wait for the server and about those that went
 * out later. Its state spans tries: notSent() opens a period of trouble, sent() counts what gets
 * through, and allSent() closes the period with the count. A warning is given once until something
 * is sent, while the news goes out after each failed try.
 */
#include "records_server/sender_news.h"

namespace zel {
namespace {

std::string records(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string waitingBrief(std::optional<std::int64_t> waiting)
{
    return waiting ? "\u26A0 " + std::to_string(*waiting) + " unsent" : std::string("\u26A0 unsent");
}

} // namespace

std::string waitingLine(const std::string& server, const std::string& why, std::optional<std::int64_t> waiting)
{
    const bool one = waiting && *waiting == 1;
    const std::string who = waiting ? records(*waiting) : std::string("they");
    return "Update records not sent to the records server " + server + ": " + why + "; " + who
        + (one ? " waits in the local history and goes out" : " wait in the local history and go out")
        + " once the records server can be reached again.";
}

std::string sentLine(const std::string& server, std::int64_t sent)
{
    return std::to_string(sent) + (sent == 1 ? " waiting update record" : " waiting update records")
        + " sent to the records server " + server + ".";
}

SenderNews::SenderNews(std::string server, const UpdateHistory* history, Warn warn, Tell tell)
    : server_(std::move(server))
    , history_(history)
    , warn_(std::move(warn))
    , tell_(std::move(tell))
{
}

void SenderNews::sent(std::size_t records)
{
    warned_ = false;
    sentSince_ += static_cast<std::int64_t>(records);
}

void SenderNews::notSent(const std::string& why)
{
    std::optional<std::int64_t> waiting;
    // Without a tally the count stays unknown, and the line says "they wait" instead of giving a
    // number.
    if (const auto tally = history_->outboxTally())
        waiting = tally->waiting;
    const std::string line = waitingLine(server_, why, waiting);
    if (!warned_ && warn_)
        warn_(line);
    warned_ = true;
    if (tell_)
        tell_({RecordsNews::Kind::Waiting, waiting, line, waitingBrief(waiting)});
    waitingTold_ = true;
    owed_ = true;
    // The count starts over at each failure: with 250 sent, then a failure, then 40 sent,
    // allSent() tells 40.
    sentSince_ = 0;
}

void SenderNews::allSent()
{
    // News goes out only after an earlier notSent(), so a round without trouble stays silent. The
    // count may be 0, and the line is empty then.
    if (owed_ && (sentSince_ > 0 || waitingTold_) && tell_)
        tell_(
            {RecordsNews::Kind::Sent, sentSince_, sentSince_ > 0 ? sentLine(server_, sentSince_) : std::string(), {}});
    owed_ = false;
    waitingTold_ = false;
    sentSince_ = 0;
}

} // namespace zel
