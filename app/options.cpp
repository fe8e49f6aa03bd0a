/*
 * Looks up values in the argument list and in the settings; both argument lookups take the first
 * match and leave the list unchanged.
 */
#include "app/options.h"

namespace zel {
namespace {

QChar asciiLower(QChar c)
{
    return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

// The argument begins with key, ignoring the case of ASCII letters only.
bool startsWithKey(const QString& argument, const QString& key)
{
    // Indexes argument without a length check, so it must be at least as long as key; readOption
    // tests the sizes before calling.
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (asciiLower(argument[i]) != asciiLower(key[i]))
            return false;
    }
    return true;
}

} // namespace

QString readOption(const QStringList& arguments, const QString& key, const QString& defaultValue)
{
    for (const QString& argument : arguments) {
        if (argument.size() > key.size() && startsWithKey(argument, key))
            return argument.mid(key.size(), kMaxOptionLength);
    }
    return defaultValue;
}

std::optional<QString> readValueOption(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments[at + 1];
}

QSettings internalModeSettings()
{
    return QSettings(QStringLiteral("Quintaris"), QStringLiteral("Zel"));
}

bool isInternalModeValue(const QSettings& settings)
{
    bool isInteger = false;
    // Goes through text, so a stored number and its decimal text both count; a missing value
    // becomes empty text, which fails the conversion.
    const int code = settings.value(QStringLiteral("intern")).toString().toInt(&isInteger);
    return isInteger && code == kInternalModeCode;
}

} // namespace zel
