#include "records_server/record_sender.h"

#include <unistd.h>

#include "history/record_uuid.h"
#include "link/event_fd.h"
#include "records_server/bounded_wait.h"
#include "records_server/records_address.h"

namespace zel {

RecordSender::RecordSender(SenderSetup setup)
    : setup_(std::move(setup))
    , stopSignal_(makeEventFd())
    , news_(shownAddress(setup_.url), setup_.history, setup_.warn, setup_.news)
    , thread_([this] { loop(); })
{
}

RecordSender::~RecordSender()
{
    stop();
    ::close(stopSignal_);
}

void RecordSender::wake()
{
    {
        const std::lock_guard lock(mutex_);
        wanted_ = true;
    }
    changed_.notify_all();
}

bool RecordSender::finish()
{
    return finish(setup_.limits.exit);
}

bool RecordSender::finish(std::chrono::milliseconds limit)
{
    bool done = false;
    {
        std::unique_lock lock(mutex_);
        done = changed_.wait_for(lock, limit, [this] { return !wanted_ && !busy_; }) && allSent_;
    }
    stop();
    return done;
}

void RecordSender::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Ends a wait for the server at once.
    signalEventFd(stopSignal_);
    if (thread_.joinable())
        thread_.join();
}

void RecordSender::loop()
{
    std::unique_lock lock(mutex_);
    const auto cued = [this] { return wanted_ || stopping_; };
    for (;;) {
        // Records left behind go again after the retry wait, cue or none.
        if (allSent_)
            changed_.wait(lock, cued);
        else if (!changed_.wait_for(lock, setup_.limits.retry, cued))
            wanted_ = true;
        if (stopping_)
            return;
        wanted_ = false;
        busy_ = true;
        lock.unlock();
        const bool sent = sendWaiting();
        if (sent)
            news_.allSent();
        lock.lock();
        busy_ = false;
        allSent_ = sent;
        changed_.notify_all();
    }
}

bool RecordSender::sendWaiting()
{
    Parked parked;
    const bool sent = sendPieces(parked);
    tell(parked);
    return sent;
}

bool RecordSender::sendPieces(Parked& parked)
{
    std::optional<RecordsServer> server; // opened for the first piece, kept for the rest
    std::int64_t after = 0;
    for (;;) {
        // A history that cannot be read leaves nothing to send; the runs
        // that write it warn about it themselves.
        const auto page = setup_.history->waiting(after, setup_.piece);
        if (!page || page->readUpTo == after)
            return true;
        after = page->readUpTo;
        auto records = page->records;
        if (!records.empty() && !sendPiece(records, server, parked))
            return false;
    }
}

bool RecordSender::sendPiece(std::vector<RunRecord>& records, std::optional<RecordsServer>& server, Parked& parked)
{
    for (auto& record : records) {
        // A sealed record goes as it was sealed: named, it would no longer
        // match its seal.
        if (record.bench.empty() && !record.seal.seal)
            record.bench = setup_.bench;
        // Every run's record has its id from its start; one stored some
        // other way gets its id here, kept in the history before it is sent.
        if (record.uuid.empty()) {
            record.uuid = newRecordUuid();
            setup_.history->complete(record);
        }
    }
    if (!server) {
        auto opened = RecordsServer::open(setup_.url, stopSignal_, setup_.limits, setup_.notices);
        if (auto* trouble = std::get_if<ServerTrouble>(&opened)) {
            report(*trouble);
            return false;
        }
        server.emplace(std::move(std::get<RecordsServer>(opened)));
    }
    auto delivered = server->deliver(records);
    if (auto* trouble = std::get_if<ServerTrouble>(&delivered)) {
        report(*trouble);
        return false;
    }
    news_.sent(settle(records, std::get<std::vector<RecordRefused>>(delivered), parked));
    return true;
}

// Where the history cannot be written, what it did not take off the outbox
// goes again, and the server keeps it once; what it did not park is offered
// again, and refused again.
std::size_t RecordSender::settle(
    const std::vector<RunRecord>& records, const std::vector<RecordRefused>& refused, Parked& parked)
{
    std::vector<std::int64_t> sent;
    std::vector<Refusal> refusals;
    auto next = refused.begin();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const RunRecord& record = records[index];
        const std::int64_t id = record.id.value_or(0);
        if (next == refused.end() || next->index != index) {
            sent.push_back(id);
            continue;
        }
        refusals.push_back({id, next->reason});
        if (parked.count++ == 0) {
            parked.first = "record " + std::to_string(id) + " (" + record.port + ", started " + record.startTime + ")";
            parked.reason = next->reason;
        }
        ++next;
    }
    setup_.history->markSent(sent);
    if (!refusals.empty())
        setup_.history->park(refusals);
    return sent.size();
}

// A wait that the program's end cut short is told when nothing had answered
// it for half the exit wait: a server, or a name server, silent that long at
// the end does not answer. One cut short while records were flowing is none
// of the server's fault, and what is left goes out the next time.
void RecordSender::report(const ServerTrouble& trouble)
{
    if (trouble.stopped && trouble.waited < setup_.limits.exit / 2)
        return;
    news_.notSent(trouble.stopped ? trouble.why + " within " + secondsText(trouble.waited) : trouble.why);
}

void RecordSender::tell(const Parked& parked)
{
    if (parked.count == 0 || !setup_.warn)
        return;
    const std::string server = shownAddress(setup_.url);
    if (parked.count == 1) {
        setup_.warn("Update " + parked.first + " refused by the records server " + server + ": " + parked.reason
            + "; it stays in the local history, parked, and is not sent again by itself (the other records go on): "
              "zel-update-cli --history --waiting lists it, zel-update-cli --resend-parked sends it again once the "
              "server takes it.");
        return;
    }
    setup_.warn(std::to_string(parked.count) + " update records refused by the records server " + server
        + ", the first, " + parked.first + ": " + parked.reason
        + "; they stay in the local history, parked, and are not sent again by themselves (the other records go "
          "on): zel-update-cli --history --waiting lists them with the server's reasons, zel-update-cli "
          "--resend-parked sends them again once the server takes them.");
}

} // namespace zel
