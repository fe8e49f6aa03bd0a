#pragma once
// The bench's update history: one SQLite file that keeps a record of every
// run. A run is stored when it starts (begin, as "unfinished") and again when
// it ends (complete), each in a transaction of its own, so a run that never
// ends, because the program was killed or the machine lost power, stays in
// the history as unfinished.
//
// The history must never stand in the way of an update. Every call reports a
// failure as a value with a one-line warning in plain words (which file and
// why) and never throws; the object stays usable, and the next call tries
// the file again. The store writes only to a file that is already an update
// history of this program, or to one it creates where none exists: a file of
// anything else (text, random bytes, an empty file, another program's
// database) is left exactly as it is, and so is a read-only one.
//
// Several stores, in threads or in processes, may use one file at once (the
// file is in WAL mode); a writer waits for another one's transaction at most
// the busy time-out, then gives up with a warning.
//
// With the bench's key, each completed record is sealed into the bench's
// chain (history/record_chain.h) in the transaction that completes it, after
// the records that programs which are gone left unfinished, which are sealed
// as they stand; the key signs a checkpoint of the chain at the program's
// exit too. Without a key the records are stored unsealed.
//
// Each record stored is also put on the file's outbox (history/outbox.h) in
// the same transaction: it waits there, in order, until the records server
// holds it (records_server/record_sender.h), or is parked there when the
// server refused it for what it holds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "history/history_result.h"
#include "history/outbox.h"
#include "history/record_chain.h"
#include "history/record_filter.h"
#include "history/run_record.h"

namespace zel {

// A piece of the outbox, oldest first: the records to send now, finished
// or left unfinished by a program that is gone, and the local id up to which
// the outbox was read (records of runs still going on are passed over).
struct OutboxPage {
    std::vector<RunRecord> records;
    std::int64_t readUpTo = 0;
};

// A record on the outbox, and whether it is parked: since when (UTC, as
// records write a time) and the server's reason.
struct OutboxEntry {
    RunRecord record;
    std::optional<std::string> parkedAt; // none while it waits
    std::optional<std::string> parkedReason;

    bool parked() const { return parkedAt.has_value(); }
    bool operator==(const OutboxEntry&) const = default;
};

// A record the records server refused for what it holds: its local id and
// the server's reason.
struct Refusal {
    std::int64_t id = 0;
    std::string reason;
};

// A history's chain as its check reads it.
struct SealedHistory {
    std::vector<ChainEntry> entries;
    std::optional<Checkpoint> exit; // the newest checkpoint of an exit
};

// Where the history lives: $XDG_DATA_HOME/zel-update/history.db, or
// ~/.local/share/zel-update/history.db when XDG_DATA_HOME is unset or not an
// absolute path. The folder is made (mode 0700) when the history is first
// written.
std::filesystem::path defaultHistoryPath();

// The warning of a run's record that could not be written because the disk
// (or the user's quota) holding `file` is full: "Update record lost: the disk
// holding <file> is full, so this run's record was not written and is lost.
// Free space on that disk; the update itself goes on."
HistoryError recordLostWarning(const std::filesystem::path& file);
// A few words of it for a narrow status line.
inline constexpr const char* kRecordLostBrief = "\u26A0 record lost: disk full";
// Whether `warning` is one of recordLostWarning's: the front ends show it
// where a technician looks (the status bars), not only with the reports.
bool tellsOfALostRecord(std::string_view warning);

class UpdateHistory {
public:
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

    // Touches nothing yet: each call opens the file, checks it and closes it
    // again, so one object may serve several threads, and a file that was
    // locked, read-only or missing is taken as it is at the next call.
    // Records completed are sealed with `key`; none: stored unsealed.
    explicit UpdateHistory(std::filesystem::path path = defaultHistoryPath(),
        std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout, std::shared_ptr<const SigningKey> key = nullptr);

    // Stores a run that starts; gives its id (for RunRecorder::setId). The
    // history file and its folder are made when there is none. The record
    // waits on the outbox as this program's until complete().
    HistoryResult<std::int64_t> begin(const RunRecord& record) const;

    // Stores the whole record of a run that ended, in place of what begin()
    // stored under record.id. A record without an id (its begin() failed), or
    // whose id the file does not hold, is added as a new one. Gives its id.
    HistoryResult<std::int64_t> complete(const RunRecord& record) const;

    // The records that pass `filter` (a port as the runs named it), newest
    // start first.
    HistoryResult<std::vector<RunRecord>> list(const RecordFilter& filter = {}) const;

    // The ids of the unfinished records whose run still goes on: stored at
    // its start by a program that is still running, this one or another on
    // the bench. A record left unfinished by a program that is gone (killed,
    // or the machine switched off) is not among them.
    HistoryResult<std::set<std::int64_t>> going() const;

    // Up to `limit` records of the outbox after local id `after`. Reads an
    // existing history only, and brings one of an older schema up to date.
    HistoryResult<OutboxPage> waiting(std::int64_t after, std::size_t limit) const;

    // Takes the records with these local ids off the outbox: the records
    // server holds them.
    HistoryResult<std::size_t> markSent(const std::vector<std::int64_t>& ids) const;

    // Parks these records on the outbox, now, each with the server's reason:
    // waiting() passes them over until unpark().
    HistoryResult<std::size_t> park(const std::vector<Refusal>& refusals) const;

    // Puts every parked record back among those waiting, in its place;
    // gives how many.
    HistoryResult<std::size_t> unpark() const;

    // What waits on the outbox and what is parked there; the warning when
    // the history cannot be read. A bench without a history has nothing waiting;
    // a file of an older schema is read as it is.
    HistoryResult<OutboxTally> outboxTally() const;

    // The records on the outbox that pass `filter`, waiting and parked, in
    // the order they are sent: oldest first. Reads a file of an older schema
    // as it is.
    HistoryResult<std::vector<OutboxEntry>> outbox(const RecordFilter& filter = {}) const;

    // Signs a checkpoint of the chain as it stands (the program's exit):
    // true when there was a chain to sign. Only with a key.
    HistoryResult<bool> signCheckpoint() const;

    // The chain as a check reads it (history/record_chain.h): the records in
    // its order, and the newest checkpoint of an exit.
    HistoryResult<SealedHistory> chain() const;

    const std::filesystem::path& path() const { return path_; }
    // The key the records are sealed with; none: unsealed.
    const SigningKey* key() const { return key_.get(); }

private:
    // A record stored; a full disk is recordLostWarning.
    HistoryResult<std::int64_t> store(const RunRecord& record, bool replace) const;
    HistoryResult<std::int64_t> storeInFile(const RunRecord& record, bool replace) const;

    std::filesystem::path path_;
    std::chrono::milliseconds busyTimeout_;
    std::shared_ptr<const SigningKey> key_;
};

} // namespace zel
