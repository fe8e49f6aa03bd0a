/*
 * Fixes what a failure code turns into for the user and for a catcher. failureText gives a set
 * text for a code, or one built around the port's name; failureTable must not list a code twice;
 * and EZel carries the code with an optional message.
 */
#include <gtest/gtest.h>

#include <set>

#include "link/failure_codes.h"

namespace zel {
namespace {

struct TextCase {
    std::int32_t code;
    const char* text;
};

TEST(FailureCodes, EachCodeShowsItsFixedText)
{
    // The comparison is exact, so a changed letter or full stop fails here. Numbers given without
    // a constant, 99 and -1, get the same general text as cEX_OTHER.
    const TextCase cases[] = {
        {cEX_PORT_IO, "Aborted because error when reading/writing to serial port!"},
        {cEX_CANCELLED, "Process cancelled!"},
        {cEX_NO_ANSWER, "Repeat update because communication error!"},
        {cEX_NO_UPDATE, "Aborted because no update is available for this logger!"},
        {cEX_LOGGER_NOT_READY, "Aborted because the logger is not ready!"},
        {cEX_UPDATE_FAILED, "Update was not successfull!"},
        {cEX_NO_IMAGE, "There is no update available or the logger has another update ID!"},
        {cEX_INFO_ONLY, "Only read update info!"},
        {cEX_KE_TIMEOUT, "cEX_KE_TIMEOUT"},
        {cEX_KE_CRC, "cEX_KE_CRC"},
        {cEX_KE_POR, "cEX_KE_POR"},
        {cEX_KE_STATUS11, "Fatal Exception has occurred!"},
        {cEX_KE_STATUS, "Fatal Exception has occurred!"},
        {cEX_OTHER, "Fatal Exception has occurred!"},
        {99, "Fatal Exception has occurred!"},
        {-1, "Fatal Exception has occurred!"},
    };
    // The port's name goes in with each code, but none of these texts may show it.
    for (const auto& c : cases)
        EXPECT_EQ(failureText(c.code, "ttyUSB0"), c.text) << c.code;
}

TEST(FailureCodes, PortNotReadyNamesThePortField)
{
    // An empty name still leaves its pair of quotes in the text.
    EXPECT_EQ(failureText(cEX_PORT_NOT_READY, "COM9"), "Aborted because serial port \"COM9\" is not ready!");
    EXPECT_EQ(failureText(cEX_PORT_NOT_READY, ""), "Aborted because serial port \"\" is not ready!");
    // A name is inserted as it stands, never read as a format.
    EXPECT_EQ(failureText(cEX_PORT_NOT_READY, "%s%n"), "Aborted because serial port \"%s%n\" is not ready!");
}

TEST(FailureCodes, TableHasEachCodeOnce)
{
    // insert() reports false in second for a code already in the set, so the failure names the
    // repeated code.
    std::set<int> seen;
    for (const auto& entry : failureTable())
        EXPECT_TRUE(seen.insert(entry.code).second) << entry.code;
    EXPECT_EQ(seen.size(), failureTable().size());
}

TEST(FailureCodes, ExceptionCarriesCodeAndMessage)
{
    // The codes are compared with plain numbers, so renumbering a constant fails here. Without a
    // message what() is an empty string, not null.
    const EZel plain(cEX_CANCELLED);
    EXPECT_EQ(plain.iException, 20);
    EXPECT_STREQ(plain.what(), "");
    const EZel named(cEX_PORT_IO, "WriteFile");
    EXPECT_EQ(named.iException, 11);
    EXPECT_STREQ(named.what(), "WriteFile");
}

} // namespace
} // namespace zel
