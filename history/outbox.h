#pragma once
// The records of a history file that the records server does not hold yet:
// the file's `outbox` table, one row per record waiting to be sent, written
// in the same transaction as the record itself, so a record is never stored
// without its mark. While a run goes on, its row names the program that
// writes it (history/run_owner.h); once the run has ended, none. A record is
// taken off the outbox only when the server has confirmed it, so whatever
// happens on the way, it waits here until the next try.
//
// A record the server refused for what it holds (a value it cannot take, a
// constraint an administrator added) is parked: it stays on the outbox with
// the server's reason and the time it was parked, and is not sent again by
// itself, so it never holds back the records behind it. Unparked, it waits
// again in its place (zel-update-cli --resend-parked). The parking columns
// came with schema 3 of the file; a file of schema 2 has an outbox without
// them, one of schema 1 none at all (every record of such a file waits).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zel {

// What the outbox holds: records waiting to be sent (a run's from its start:
// the server does not hold it yet), and records parked.
struct OutboxTally {
    std::int64_t waiting = 0;
    std::int64_t parked = 0;
};

// The outbox table, made where it does not exist yet.
const std::string& outboxSchemaSql();

// The statements that add to an outbox of an older schema the columns of
// `present` (its columns) that it lacks.
std::vector<std::string> addOutboxColumnsSql(const std::set<std::string>& present);

// Puts record ?1 on the outbox (again), written by program ?2: NULL once its
// run has ended.
const std::string& queueRecordSql();

// Puts every record of the runs table on the outbox: a file of the first
// schema, whose records were never sent.
const std::string& queueEveryRecordSql();

// The records on the outbox after local id ?1 that are not parked, oldest
// first, at most ?2: the record's columns, then the owner.
const std::string& waitingRecordsSql();

// The records on the outbox that a program still writes, each while its run
// goes on: the record's local id, then the owner.
const std::string& ownedRecordsSql();

// Takes record ?1 off the outbox: the server holds it.
const std::string& sentRecordSql();

// Parks record ?1 at time ?2 (UTC, as records write a time) with the
// server's reason ?3.
const std::string& parkRecordSql();

// Puts every parked record back among those waiting, in its place.
const std::string& unparkRecordsSql();

// The outbox by parking, for a tally: 1 when parked, count. `outboxColumns`
// are those of the file's outbox (none: schema 1).
std::string outboxTallySql(const std::set<std::string>& outboxColumns);

// The records on the outbox that pass a RecordFilter (parameters as
// selectRecordsSql takes them), oldest first, in the order they are sent:
// every column of the record (those named in `absent` read as NULL), then
// the time it was parked and the server's reason (NULL while it waits).
std::string outboxRecordsSql(const std::set<std::string>& absent, const std::set<std::string>& outboxColumns);

} // namespace zel
