#pragma once
// The records of a history file that the records server does not hold yet:
// the file's `outbox` table, one row per record waiting to be sent, written
// in the same transaction as the record itself, so a record is never stored
// without its mark. While a run goes on, its row names the program that
// writes it (history/run_owner.h); once the run has ended, none. A record is
// taken off the outbox only when the server has confirmed it, so whatever
// happens on the way, it waits here until the next try.

#include <cstdint>
#include <string>

namespace zel {

// What the outbox holds: records waiting to be sent, and records the server
// refused for their own content, kept aside.
struct OutboxTally {
    std::int64_t waiting = 0;
    std::int64_t parked = 0;
};

// The outbox table, made where it does not exist yet.
const std::string& outboxSchemaSql();

// Puts record ?1 on the outbox (again), written by program ?2: NULL once its
// run has ended.
const std::string& queueRecordSql();

// Puts every record of the runs table on the outbox: a file of the first
// schema, whose records were never sent.
const std::string& queueEveryRecordSql();

// The records on the outbox after local id ?1, oldest first, at most ?2: the
// record's columns, then the owner.
const std::string& waitingRecordsSql();

// How many records the outbox holds: one row, one count.
const std::string& outboxCountSql();

// Takes record ?1 off the outbox: the server holds it.
const std::string& sentRecordSql();

} // namespace zel
