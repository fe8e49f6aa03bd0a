#pragma once
// zel-update-cli --fleet --verify: every bench's chain of sealed records as
// the records server holds it (history/record_chain.h), checked against the
// key the server registered for the bench with its first sealed record, and
// this bench's own history against the server's copy of its chain. A whole
// chain is one line per bench; a broken one is one line per record that is
// not as it was sealed, named as --history --verify names it, after its
// bench; a bench whose records are signed with another key than the
// registered one is one line more, naming both. A bench whose records
// are none of them sealed (an older program's) is named as such.

#include <cstdio>
#include <string>

#include "station/session.h"

namespace zel::cli {

// 0 when every chain is whole and the history agrees with the server's copy,
// else 1 (why goes to `errors` where the server or the history cannot be
// read).
int verifyFleet(Session& session, const std::string& url, std::FILE* out, std::FILE* errors);

} // namespace zel::cli
