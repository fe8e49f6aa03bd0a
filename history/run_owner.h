#pragma once
// The program that writes an unfinished run's record. An unfinished record
// waits for the records server until its run ends, unless the program that
// wrote it is gone, killed or with the machine switched off: then it is sent
// as it stands, "unfinished". A program is named by the machine's boot id,
// its process id and the time the process started (a process id is given
// again after a while, the pair is not), so another program on the bench, or
// the same program after a restart, can tell.

#include <string>

namespace zel {

// This program, as an owner's text: "<boot id> <process id> <start time>".
std::string thisProgram();

// True when the program that `owner` names has ended, or the machine has
// been restarted since; also for a text that names no program.
bool programGone(const std::string& owner);

} // namespace zel
