#pragma once
// zel-update-cli --history --verify: the bench's chain of sealed records
// (history/record_chain.h) checked against the bench's key. A whole chain is
// one line: how many records, the key's fingerprint and the last
// checkpoint's time; a broken one is one line per record that is not as it
// was sealed, saying which record and what is wrong with it.

#include <cstdio>
#include <string>

#include "station/session.h"

namespace zel::cli {

// One record that is not as it was sealed: "record 0f8f… (7 in the chain):
// changed, signature wrong — its link to record 6 does not hold".
std::string chainFindingLine(const ChainFinding& finding);

// 0 when the chain is whole, else 1.
int verifyHistory(Session& session, std::FILE* out, std::FILE* errors);

} // namespace zel::cli
