#pragma once
// The program's configuration, read once at start and never written: the
// command-line options and the value that switches on the internal (service)
// mode.
//
// An option is one program argument: its key, colon included ("cc:", "mf:",
// "f:"), directly followed by its value, e.g. "cc:-". The key matches in any
// case of its letters; an argument that is only the key carries no value and
// does not match.

#include <QSettings>

#include <optional>

#include <QString>
#include <QStringList>

namespace zel {

// The longest option value taken; the rest of a longer argument is dropped.
inline constexpr qsizetype kMaxOptionLength = 1000;

// The value of the first argument that matches key, or defaultValue when none
// does. arguments are the program's arguments without the program's name.
QString readOption(const QStringList& arguments, const QString& key, const QString& defaultValue);

// The value after the first argument `name` ("--records-url"), or none
// when no argument is `name` or nothing follows it.
std::optional<QString> readValueOption(const QStringList& arguments, const QString& name);

// The number that the value "intern" must hold for the internal mode.
inline constexpr int kInternalModeCode = 9869;

// The service technician's settings: on Linux ~/.config/Quintaris/Zel.conf.
QSettings internalModeSettings();

// True when settings hold the value "intern" as the integer 9869. A missing
// value, another number or a text that is no integer means normal mode.
bool isInternalModeValue(const QSettings& settings);

} // namespace zel
