#pragma once
// The records server's tables and the statements the program runs on them,
// made from the record's one table of columns (history/record_columns.h), so
// that the server keeps exactly what a bench's history keeps.
//
// update_records holds every bench's records, each once by the id its bench
// made for it (uuid, unique); its own id numbers the records as they
// arrive, and `received` says when. bench_keys holds each bench's public key
// as its first sealed record brought it, which every later record of the
// bench is checked against (a key that differs is never taken in its
// place). update_records_schema holds the schema
// version of the tables. A role that may create tables makes them on first
// use; otherwise a database administrator runs serverSchemaSql() (README.md
// shows it, with what the benches' role must be granted).
//
// The schema version names what a program must understand to use the
// tables; a program leaves tables of a newer version alone. Columns added
// since (who ran an update and why, the record's seal) change no version:
// they are NULL or their default in the records of an older program, whose
// INSERT names fewer columns, so that older benches go on sending. A table
// made by an older program gets the columns it lacks (serverAddColumnsSql),
// added by the role that owns it or by an administrator.

#include <string>
#include <vector>

namespace zel {

struct RecordColumn;

inline constexpr int kServerSchemaVersion = 1;

// The tables, their indexes and the schema version, made where they do not
// exist yet.
const std::string& serverSchemaSql();

// The statement that tells whether the tables exist: one row, true or false.
const std::string& serverTablesExistSql();

// bench_keys, made where it does not exist yet (part of serverSchemaSql),
// and the statement that tells whether it exists: tables made by an older
// program lack it.
const std::string& benchKeysSql();
const std::string& benchKeysExistSql();

// Registers bench $1's public key $2, unless the bench has one registered.
const std::string& registerKeySql();

// Every bench's registered key: bench, key.
const std::string& registeredKeysSql();

// Every bench's records as a check of its chain reads them, by bench: those
// without a seal from before the bench's first sealed one, then the sealed
// ones by their place, then the completed ones stored without a seal since;
// every column of the record's table, as serverSelectSql gives them.
const std::string& serverChainsSql();

// The schema version of the tables: one row.
const std::string& serverSchemaVersionSql();

// The columns update_records has: one row each, its name.
const std::string& serverColumnsSql();

// Adds the `missing` columns to an update_records table of an older schema
// and records this schema's version.
std::string serverAddColumnsSql(const std::vector<const RecordColumn*>& missing);

// Stores a record: its written columns are parameters $1, $2, ... in the
// table's order. A record the server holds already is left as it is, unless
// the server holds it unsealed and this one has ended where that one had not,
// or is sealed and has not lost the end that one had: a sealed record is
// never replaced.
const std::string& serverInsertSql();

// The records that pass a RecordFilter (port, adapter, bench and earliest
// start as $1 to $4, each NULL where not given), newest start first: every
// column of the record's table, times as records write them.
const std::string& serverSelectSql();

// For each logger (by its adapter's serial number; without one, by bench and
// port): its adapter, its latest run's port, the latest module version
// known, then the latest run's result code, result text, reason, bench and
// start. The loggers with a serial number come first, by it; then those
// without, by bench and port.
const std::string& fleetLoggersSql();

// For each image (class, version, SHA-256): class, version, SHA-256, runs,
// successes.
const std::string& fleetImagesSql();

// For each image, failure code and reason its records give: class, version,
// SHA-256, code, runs, reason; the reasons of a code with the most runs first.
const std::string& fleetFailuresSql();

} // namespace zel
