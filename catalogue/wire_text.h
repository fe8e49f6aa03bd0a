#pragma once
// Text made of bytes from outside the program: a module's name in its POR
// message, a line the DFU tool wrote, a text column of a history file an
// older program wrote, a process name in /proc, a USB adapter's serial number.
// Nothing guarantees such bytes are UTF-8, and a control character among them
// would act on a terminal or split a report line. Made text once, where they
// come in, they go as they are into report lines, JSON objects, the history
// file and the records server, which all take UTF-8 text only.

#include <optional>
#include <string>
#include <string_view>

namespace zel {

// `bytes` as text: valid UTF-8 is kept as it is; every byte that is not part
// of a valid UTF-8 sequence (an overlong form, a surrogate, a code point
// beyond U+10FFFF, a sequence cut short, a lone continuation byte, 0xC0,
// 0xC1, 0xF5 to 0xFF) and every control character (0x00 to 0x1F and 0x7F)
// is written as "\xNN", two upper-case hex digits. Text that is already safe
// comes back unchanged.
std::string wireText(std::string_view bytes);

// `bytes` as UTF-8 text, for text whose control characters are its own (a
// header text's date, which is taken as it stands): only the bytes that are
// not part of a valid UTF-8 sequence are written as "\xNN".
std::string utf8Text(std::string_view bytes);

// What is wrong with `value`, given on a command line to go into records and
// JSON objects as it stands (a port, a bench's name), as the words that
// follow the option's name: "needs UTF-8 text without control characters,
// not <its text>"; none when it is text already.
std::optional<std::string> textProblem(std::string_view value);

// Counting and cutting UTF-8 text, such as wireText makes, by its
// characters: a terminal shows one per column, and a cut never splits one.
// The number of characters of `text`.
std::size_t characterCount(std::string_view text);
// The first `count` characters of `text`; all of it when it has no more.
std::string_view firstCharacters(std::string_view text, std::size_t count);
// The start of the character that the byte at `at` belongs to.
std::size_t characterStart(std::string_view text, std::size_t at);

} // namespace zel
