#pragma once
// The history file's side of the chain of sealed records
// (history/record_chain.h): each record's seal in its own columns of the runs
// table (history/record_columns.h), and the checkpoints the bench signed at
// each exit in a table of their own. Rows are only ever added to it.

#include <string>

namespace zel {

// The checkpoints table, the index of the runs by their place in the chain,
// and that of the unfinished runs not sealed yet, which each completion looks
// for.
const std::string& chainSchemaSql();

// The seal of the newest sealed record: its place, the seal before it, its
// seal, its checkpoint's time, key and signature.
const std::string& lastLinkSql();

// Seals the record of id ?7 with place ?1, previous seal ?2, seal ?3, and its
// checkpoint's time ?4, key ?5 and signature ?6.
const std::string& sealRecordSql();

// Every column of the records that were left unfinished and are not sealed
// (but the one of id ?1), oldest first, each followed by the program that
// writes it, where the outbox names one.
const std::string& unsealedUnfinishedSql();

// Adds a checkpoint: count ?1, last seal ?2, time ?3, key ?4, signature ?5.
const std::string& addCheckpointSql();

// The newest checkpoint's count, last seal, time, key and signature.
const std::string& lastCheckpointSql();

// Every column of the records a check of the chain reads: those without a
// seal from before the first sealed one, then the sealed ones by their
// place, then the completed ones written without a seal since.
const std::string& chainRecordsSql();

} // namespace zel
