#pragma once
// The id a bench makes for each update record: a random UUID (version 4) in
// its usual text, lower case ("0f8fad5b-d9cb-469f-a165-70867728950e"). The
// records server keeps it unique, so a record sent again after its answer
// was lost is stored once; drawn from the system's random source, ids of
// different benches do not meet.

#include <string>

namespace zel {

std::string newRecordUuid();

} // namespace zel
