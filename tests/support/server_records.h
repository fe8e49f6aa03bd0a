#pragma once
// Records put on a records server for a test, as a bench's sender would
// have sent them.

#include <string>
#include <vector>

#include "history/run_record.h"

namespace zel::test {

// Stores `records` on the records server at `url` in one transaction; throws
// with the server's reason when it cannot.
void storeOnServer(const std::string& url, const std::vector<RunRecord>& records);

} // namespace zel::test
