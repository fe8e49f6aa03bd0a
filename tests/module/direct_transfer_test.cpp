// The direct transfer (bootloader kind 4) driven through a scripted link, with
// no port and no worker: what it asks of its link, in order, and what goes
// out in its frames. The link's own framing, limits and port are shown end to
// end (tests/e2e).

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "link/failure_codes.h"
#include "module/direct_transfer.h"
#include "tests/support/manual_clock.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct SentFrame {
    std::uint8_t firstByte;
    Bytes data;

    bool operator==(const SentFrame&) const = default;
};

// A link that hands out scripted frames and notes every call made of it.
class ScriptedLink final : public BootloaderLink {
public:
    LoggerAnswer sendCommand(std::uint8_t command, const CommandParameters&) override
    {
        calls.push_back("command " + std::to_string(command));
        return {};
    }
    void passLineToModule() override { calls.emplace_back("pass-through"); }
    void sendFrame(std::uint8_t firstByte, std::span<const std::uint8_t> data) override
    {
        calls.emplace_back("frame");
        sent.push_back({firstByte, Bytes(data.begin(), data.end())});
    }
    void startReplyTimer() override { calls.emplace_back("timer"); }
    std::span<const std::uint8_t> receiveFrame() override
    {
        calls.emplace_back("receive");
        if (replies.empty())
            throw EZel(cEX_KE_TIMEOUT);
        current_ = std::move(replies.front());
        replies.pop_front();
        return current_;
    }
    void reopenPort(int baudRate) override { calls.push_back("reopen " + std::to_string(baudRate)); }
    void lendPortToChild() override { calls.emplace_back("lend"); }
    const std::string& portPath() const override { return port_; }
    void post(WorkerEvent event) override { events.push_back(std::move(event)); }
    void programmingBegan() override { calls.emplace_back("programming"); }
    void reportProgress(std::int32_t position, std::int32_t total) override { progress.emplace_back(position, total); }
    Clock& clock() override { return clock_; }
    void checkCancel() const override { }

    std::deque<Bytes> replies;
    std::vector<std::string> calls;
    std::vector<SentFrame> sent;
    std::vector<WorkerEvent> events;
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;

private:
    Bytes current_;
    std::string port_ = "/dev/ttyUSB0";
    test::ManualClock clock_;
};

// The greeting of a ready bootloader, with the module's identity; the
// checksum byte is not looked at by the kind.
const Bytes kPor{0x08, 0x0A, 0x01, 0x00, 0x29, 0x66, 0x12, 0x00, 0x1F, 0x00, 0x01, 0x04, 0x00};
// The module's answers: a long frame whose first data byte is the result.
const Bytes kAccepted{0x78, 0x01, 0x00, 10, 0x00, 0x00};
// A short status frame, of no interest while an answer is awaited.
const Bytes kStatus{0x18, 0x01, 0x00, 0x00};

TEST(DirectTransfer, SendsEachCommandAfterTheLastWasAccepted)
{
    Bytes stored(2500);
    for (std::size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<std::uint8_t>(i * 7);
    const EmbeddedImage image{{}, 6000, static_cast<std::int32_t>(stored.size()), stored.data()};
    ScriptedLink link;
    link.replies = {kPor, kAccepted, kAccepted, kStatus, kAccepted, kAccepted, kAccepted};

    DirectTransfer(link).transferImage(image);

    // Pass-through, the bootloader's baud rate, its greeting acknowledged;
    // then begin, three blocks and end, each frame starting the wait for its
    // answer. Each block, once written, tells the link that programming
    // began (the link posts it once), before its answer is awaited. The
    // status frame before the second block's answer is passed over within
    // the same wait.
    EXPECT_EQ(link.calls,
        (std::vector<std::string>{"pass-through", "reopen 57600", "timer", "receive", "frame", //
            "frame", "timer", "receive", //
            "frame", "programming", "timer", "receive", //
            "frame", "programming", "timer", "receive", "receive", //
            "frame", "programming", "timer", "receive", //
            "frame", "timer", "receive"}));

    // The acknowledgement repeats the greeting's first byte; the commands are
    // long frames: begin with both sizes, data with its offset and block (low
    // bytes first), end alone.
    ASSERT_EQ(link.sent.size(), 6U);
    EXPECT_EQ(link.sent[0], (SentFrame{0x08, {}}));
    EXPECT_EQ(link.sent[1], (SentFrame{0x78, {0x0C, 0x70, 0x17, 0, 0, 0xC4, 0x09, 0, 0}}));
    const std::size_t offsets[] = {0, 1024, 2048};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t offset = offsets[i];
        const std::size_t length = std::min<std::size_t>(1024, stored.size() - offset);
        Bytes data{0x0E, static_cast<std::uint8_t>(offset & 0xFF), static_cast<std::uint8_t>(offset >> 8), 0, 0};
        data.insert(data.end(), stored.begin() + static_cast<std::ptrdiff_t>(offset),
            stored.begin() + static_cast<std::ptrdiff_t>(offset + length));
        EXPECT_EQ(link.sent[2 + i], (SentFrame{0x78, data})) << "block at " << offset;
    }
    EXPECT_EQ(link.sent[5], (SentFrame{0x78, {0x0D}}));

    const std::vector<std::pair<std::int32_t, std::int32_t>> progress{{1024, 2500}, {2048, 2500}, {2500, 2500}};
    EXPECT_EQ(link.progress, progress);
    ASSERT_EQ(link.events.size(), 2U);
    EXPECT_EQ(link.events[0].text.rfind("POR13: 08 0A 01 ", 0), 0U) << link.events[0].text;
    EXPECT_EQ(link.events[1], (WorkerEvent{cEV_TEXT, 1, "CL26153 PF18 PR31 V1 B4 []", {}}));
}

// A transfer that ends before its first block went out never began to
// program the module: it still holds its whole firmware.
TEST(DirectTransfer, ProgrammingBeginsOnlyWithTheFirstBlock)
{
    Bytes stored(100, 0x5A);
    const EmbeddedImage image{{}, 200, static_cast<std::int32_t>(stored.size()), stored.data()};
    const Bytes refused{0x78, 0x01, 0x00, 11, 0x00, 0x00};
    const struct {
        const char* name;
        std::deque<Bytes> replies;
    } cases[] = {
        {"no greeting", {}},
        {"begin refused", {kPor, refused}},
        {"begin not answered", {kPor}},
    };
    for (const auto& c : cases) {
        ScriptedLink link;
        link.replies = c.replies;
        EXPECT_THROW(DirectTransfer(link).transferImage(image), EZel) << c.name;
        EXPECT_EQ(std::ranges::count(link.calls, "programming"), 0) << c.name;
    }
}

} // namespace
} // namespace zel
