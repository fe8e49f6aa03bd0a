/*
 * Checks how single settings are picked out of the command line and how the stored "intern" value
 * opens the internal mode. Two forms of argument are covered: a key with its value in one piece,
 * as in "cc:-", and an option whose value is the next argument. Each test runs a table of inputs
 * against the expected answers, and the row's name marks a failure. The functions get all their
 * input as parameters, so no window is needed.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "app/options.h"

namespace zel {
namespace {

struct OptionCase {
    const char* name;
    QStringList arguments;
    QString key;
    QString defaultValue;
    QString expected;
};

TEST(ReadOption, TakesTheValueOfTheFirstMatchingArgument)
{
    // A key without a value counts as absent: "cc:" followed by "cc:-" gives "-", and "cc:" alone
    // gives the default.
    const OptionCase cases[] = {
        {"no arguments", {}, "cc:", "", ""},
        {"no arguments, default", {}, "f:", "-", "-"},
        {"value after the key", {"cc:-"}, "cc:", "", "-"},
        {"key in upper case", {"CC:-"}, "cc:", "", "-"},
        {"key in mixed case", {"Mf:+"}, "mf:", "", "+"},
        {"key alone does not match", {"cc:"}, "cc:", "x", "x"},
        {"key alone, a later argument acts", {"cc:", "cc:-"}, "cc:", "", "-"},
        {"first of two wins", {"f:+", "f:-"}, "f:", "-", "+"},
        {"first of two wins, other order", {"f:-", "f:+"}, "f:", "-", "-"},
        {"value kept as it stands", {"cc:-x"}, "cc:", "", "-x"},
        {"value may hold a colon", {"mf::+"}, "mf:", "", ":+"},
        {"other arguments skipped", {"/dev/ttyUSB0", "xcc:-", "mf:+"}, "mf:", "", "+"},
        {"key must start the argument", {" cc:-"}, "cc:", "d", "d"},
        {"f: is not cc:", {"cc:+"}, "f:", "-", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readOption(c.arguments, c.key, c.defaultValue), c.expected) << c.name;
}

TEST(ReadValueOption, TakesTheArgumentAfterTheOption)
{
    // An empty string and nullopt are different answers: "" was given on purpose and means no
    // server, nullopt means the option or its value is absent.
    const struct {
        const char* name;
        QStringList arguments;
        std::optional<QString> expected;
    } cases[] = {
        {"not given", {"mf:+"}, std::nullopt},
        {"given", {"mf:+", "--records-url", "host=db dbname=zel", "f:+"}, "host=db dbname=zel"},
        {"given empty: no server", {"--records-url", ""}, ""},
        {"nothing after it", {"--records-url"}, std::nullopt},
        {"the first one", {"--records-url", "a", "--records-url", "b"}, "a"},
        {"only the whole argument", {"--records-url=a"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readValueOption(c.arguments, QStringLiteral("--records-url")), c.expected) << c.name;
}

TEST(ReadOption, ValueIsCutAfterAThousandCharacters)
{
    // The limit applies to the value without its key: from "f:" and 1500 signs exactly 1000 signs
    // remain.
    const QString longValue(1500, u'+');
    EXPECT_EQ(readOption({"f:" + longValue}, "f:", "-"), QString(1000, u'+'));
}

struct InternCase {
    const char* name;
    QVariant value; // invalid: no value at all
    bool internal;
};

TEST(InternalMode, OnlyTheNumber9869SwitchesItOn)
{
    QTemporaryDir folder;
    // The type does not matter, but the whole value must read as 9869; "9869x" and "9869.5" do not
    // count.
    const InternCase cases[] = {
        {"missing", {}, false},
        {"9869", 9869, true},
        {"9869 as text", QStringLiteral("9869"), true},
        {"other number", 9870, false},
        {"zero", 0, false},
        {"not an integer", QStringLiteral("yes"), false},
        {"number with more text", QStringLiteral("9869x"), false},
        {"fraction", QStringLiteral("9869.5"), false},
    };
    for (const auto& c : cases) {
        QSettings settings(folder.filePath(QStringLiteral("Zel.conf")), QSettings::IniFormat);
        // All rows share one file, so the value of the row before has to go first.
        settings.clear();
        if (c.value.isValid())
            settings.setValue(QStringLiteral("intern"), c.value);
        EXPECT_EQ(isInternalModeValue(settings), c.internal) << c.name;
    }
}

} // namespace
} // namespace zel
