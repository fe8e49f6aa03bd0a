#pragma once
// A bench's name, which every record of the bench carries to its history and
// to the records server: the machine's host name, or the name given with
// --bench-name (both programs). It is text (catalogue/wire_text.h) of at
// most kBenchNameLength characters. Why 64: the host name is the default,
// and Linux keeps a host name of at most 64 bytes (HOST_NAME_MAX), so a
// given name is as long as the longest default; the listings' and the
// fleet's bench column show it whole; and on the server 64 characters are
// at most 256 bytes, far below the 2704 bytes of a row of the index on the
// bench (PostgreSQL's B-tree), so no record is refused for its bench's name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

inline constexpr std::size_t kBenchNameLength = 64;

// What is wrong with `name` as a bench's name, as words that follow the
// option's name ("needs UTF-8 text ...", "takes at most 64 characters ...");
// none when it is fit.
std::optional<std::string> benchNameProblem(std::string_view name);

// `bytes` (a host name) made a bench's name: text, cut to its first
// kBenchNameLength characters.
std::string fitBenchName(std::string_view bytes);

} // namespace zel
