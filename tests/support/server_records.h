#pragma once
// Records put on a records server for a test, as a bench's sender would
// have sent them; tables as an older program made them.

#include <string>
#include <vector>

#include "history/run_record.h"

namespace zel::test {

class PgServer;

// The columns the records server's table gained since the first programs
// made it: who ran an update and why, and the record's seal.
inline const std::vector<std::string> kSchema2Columns{"operator_login", "operator", "update_reason", "clock_state",
    "program_version", "chain_position", "previous_seal", "seal", "signed_at", "bench_key", "signature"};

// Takes the tables in `database`, made by this program, back to what an
// older program made: without kSchema2Columns.
void makeSchema1Tables(const PgServer& server, const std::string& database);

// What an administrator runs to add kSchema2Columns to an older program's tables.
std::string schema2ColumnsSql();

// `record` as a bench that ran it with an operator and then sealed it keeps
// it: every one of kSchema2Columns set, `seal` its seal.
RunRecord sealedCopy(RunRecord record, const std::string& seal);

// Stores `records` on the records server at `url` in one transaction; throws
// with the server's reason when it cannot.
void storeOnServer(const std::string& url, const std::vector<RunRecord>& records);

} // namespace zel::test
