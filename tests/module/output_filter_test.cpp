/*
 * Feeds text to a filter, directly or through a pipe, and collects the lines it hands to its
 * callback. CR LF ends a line; an unfinished rest waits until more input completes it or flush
 * delivers it.
 */
#include "module/output_filter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace zel {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class OutputFilterTest : public ::testing::Test {
protected:
    std::vector<std::string> lines;
    // Declared after the vector its callback writes to, so the vector outlives it. These tests use
    // feed and flush, so no real descriptor is needed.
    OutputFilter filter{-1, [this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(OutputFilterTest, CutsAtEveryCrLfAndKeepsLoneCrAndLf)
{
    filter.feed(bytesOf("first\r\n\r\na\rb\nc\r\nrest"));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "a\rb\nc"}));
    filter.flush();
    EXPECT_EQ(lines.back(), "rest");
}

TEST_F(OutputFilterTest, JoinsACrLfSplitBetweenReads)
{
    // The trailing CR may be half of a line end, so nothing is delivered until the next piece
    // decides.
    filter.feed(bytesOf("10/20\r"));
    EXPECT_TRUE(lines.empty());
    filter.feed(bytesOf("\nnext"));
    EXPECT_EQ(lines, std::vector<std::string>{"10/20"});
}

TEST_F(OutputFilterTest, FlushWithNothingLeftCallsNobody)
{
    filter.feed(bytesOf("done\r\n"));
    filter.flush();
    filter.flush();
    EXPECT_EQ(lines, std::vector<std::string>{"done"});
}

TEST(OutputFilterPipe, ReadsEverythingThatArrivedWithoutBlocking)
{
    int ends[2];
    // Non-blocking ends let readAvailable return on an empty pipe instead of waiting for a writer.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::vector<std::string> lines;
    OutputFilter filter(ends[0], [&](const std::string& line) { lines.push_back(line); });
    filter.readAvailable(); // nothing there yet: returns at once
    const std::string big(10000, 'x');
    const std::string text = big + "\r\nshort\r\ntail";
    ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    filter.readAvailable();
    EXPECT_EQ(lines, (std::vector<std::string>{big, "short"}));
    ::close(ends[1]);
    // With the write end closed this read meets end of file; the tail has no CR LF and comes out
    // with flush.
    filter.readAvailable();
    filter.flush();
    EXPECT_EQ(lines.back(), "tail");
    ::close(ends[0]);
}

} // namespace
} // namespace zel
