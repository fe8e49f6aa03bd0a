#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <vector>

#include "link/failure_codes.h"
#include "module/frame_receiver.h"
#include "module/module_frames.h"
#include "tests/support/manual_clock.h"

namespace zel {
namespace {

using test::ManualClock;

// A line that delivers its bytes in the given pieces, one piece per read at most.
class ScriptedLine {
public:
    ScriptedLine(ManualClock& clock, std::vector<std::vector<std::uint8_t>> pieces)
        : clock_(clock)
        , pieces_(pieces.begin(), pieces.end())
    {
    }

    FrameReceiver::Read reader()
    {
        return [this](std::uint8_t* destination, std::size_t count) {
            clock_.sleepMs(201);
            ++reads;
            if (pieces_.empty())
                return std::size_t{0};
            auto& piece = pieces_.front();
            const std::size_t n = std::min(count, piece.size());
            std::copy_n(piece.begin(), n, destination);
            piece.erase(piece.begin(), piece.begin() + static_cast<long>(n));
            if (piece.empty())
                pieces_.pop_front();
            return n;
        };
    }

    int reads = 0;

private:
    ManualClock& clock_;
    std::deque<std::vector<std::uint8_t>> pieces_;
};

std::vector<std::uint8_t> longFrame(std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> frame(data.size() + 5);
    std::copy(data.begin(), data.end(), frame.begin() + 3);
    frame.resize(buildFrame(frame, 0x78, data.size()));
    return frame;
}

std::vector<std::vector<std::uint8_t>> splitAt(const std::vector<std::uint8_t>& frame, std::vector<std::size_t> cuts)
{
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t from = 0;
    cuts.push_back(frame.size());
    for (const auto cut : cuts) {
        pieces.emplace_back(frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(cut));
        from = cut;
    }
    return pieces;
}

class Receiver : public ::testing::Test {
protected:
    int failureOf(ScriptedLine& line)
    {
        try {
            receiver.startReplyTimer();
            receiver.receiveFrame(line.reader());
        } catch (const EZel& failure) {
            return failure.iException;
        }
        return -1;
    }

    ManualClock clock;
    std::atomic<bool> cancel{false};
    std::array<std::uint8_t, 1501> buffer{};
    FrameReceiver receiver{buffer, clock, cancel};
};

TEST_F(Receiver, AssemblesAFrameSplitAnywhere)
{
    const auto frame = longFrame({0x0A, 1, 2, 3, 4, 5, 6, 7});
    const std::vector<std::vector<std::size_t>> splits
        = {{}, {1}, {2}, {3}, {1, 2, 3}, {5, 9}, {12}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    for (const auto& cuts : splits) {
        ScriptedLine line(clock, splitAt(frame, cuts));
        EXPECT_EQ(failureOf(line), -1) << cuts.size() << " cuts";
        EXPECT_EQ(receiver.FRxLength, static_cast<std::int32_t>(frame.size()));
        EXPECT_EQ(receiver.FRxDataLength, 8);
        EXPECT_EQ(receiver.FRxPos, 0);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
    }
}

TEST_F(Receiver, ShortFrameIsReceivedToo)
{
    std::vector<std::uint8_t> por(14);
    por[2] = 1;
    por.resize(buildFrame(por, 0x08, 11));
    ScriptedLine line(clock, {por});
    EXPECT_EQ(failureOf(line), -1);
    EXPECT_EQ(receiver.FRxLength, 14);
}

TEST_F(Receiver, WrongChecksumFailsEvenWhenAGoodFrameFollows)
{
    auto bad = longFrame({0x0A});
    bad.back() ^= 0xFF;
    ScriptedLine line(clock, {bad, longFrame({0x0A})});
    EXPECT_EQ(failureOf(line), cEX_KE_CRC);
}

TEST_F(Receiver, LengthBeyondTheBufferFailsBeforeStoringIt)
{
    // A long frame announcing 1497 data bytes would need 1502 bytes.
    ScriptedLine line(clock, {{0x78, 0xD9, 0x05, 0xEE, 0xEE, 0xEE}});
    buffer.fill(0x55);
    EXPECT_EQ(failureOf(line), cEX_KE_CRC);
    EXPECT_EQ(buffer[3], 0x55) << "no data byte was stored";
}

TEST_F(Receiver, SilenceTimesOutTenSecondsAfterTheRequest)
{
    ScriptedLine line(clock, {});
    const std::uint32_t start = clock.now;
    EXPECT_EQ(failureOf(line), cEX_KE_TIMEOUT);
    EXPECT_GT(clock.now - start, FrameReceiver::kReplyTimeoutMs);
    EXPECT_LT(clock.now - start, FrameReceiver::kReplyTimeoutMs + 1000);
}

TEST_F(Receiver, LimitCountsFromTheReplyTimerNotFromTheReceive)
{
    ScriptedLine line(clock, {});
    receiver.startReplyTimer();
    clock.sleepMs(9900); // a dropped frame of another kind took most of the time
    EXPECT_THROW(
        {
            try {
                receiver.receiveFrame(line.reader());
            } catch (const EZel& failure) {
                EXPECT_EQ(failure.iException, cEX_KE_TIMEOUT);
                throw;
            }
        },
        EZel);
    EXPECT_LE(line.reads, 1);
}

// A bootloader that keeps sending short status frames, one every `gapMs`,
// and answers with a long frame only once `answerAfterMs` have passed since
// the line was made. Each read brings what it asks for of the frame on the
// way; a new frame is on its way as soon as the last one was taken.
class ChattyLine {
public:
    ChattyLine(ManualClock& clock, std::uint32_t gapMs, std::uint32_t answerAfterMs)
        : clock_(clock)
        , start_(clock.now)
        , gapMs_(gapMs)
        , answerAfterMs_(answerAfterMs)
    {
    }

    FrameReceiver::Read reader()
    {
        return [this](std::uint8_t* destination, std::size_t count) {
            if (frame_.empty())
                frame_ = nextFrame();
            const std::size_t n = std::min(count, frame_.size());
            std::copy_n(frame_.begin(), n, destination);
            frame_.erase(frame_.begin(), frame_.begin() + static_cast<long>(n));
            return n;
        };
    }

    int statusFrames = 0;

private:
    std::vector<std::uint8_t> nextFrame()
    {
        clock_.sleepMs(gapMs_);
        if (clock_.now - start_ >= answerAfterMs_)
            return longFrame({0x0A});
        ++statusFrames;
        std::vector<std::uint8_t> status{0, 0, 0x01, 0x00, 0x00, 0};
        status.resize(buildFrame(status, frameFirstByte(2), 3));
        return status;
    }

    ManualClock& clock_;
    const std::uint32_t start_;
    const std::uint32_t gapMs_;
    const std::uint32_t answerAfterMs_;
    std::vector<std::uint8_t> frame_;
};

TEST_F(Receiver, FramesThatAreNotTheAnswerDoNotExtendTheReplyLimit)
{
    // As a module command waits for its answer: one reply timer, then frames
    // until a long one comes; short frames are dropped. However quickly they
    // follow each other, the limit runs from the command.
    const struct {
        std::uint32_t gapMs;
        std::uint32_t answerAfterMs;
        int failure; // -1: the answer was taken
    } cases[] = {
        {1, 30000, cEX_KE_TIMEOUT},
        {50, 30000, cEX_KE_TIMEOUT},
        {199, 30000, cEX_KE_TIMEOUT},
        {199, 9500, -1},
        {50, 9990, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gap " << c.gapMs << " ms, answer after " << c.answerAfterMs << " ms");
        ChattyLine line(clock, c.gapMs, c.answerAfterMs);
        const std::uint32_t start = clock.now;
        int failure = -1;
        receiver.startReplyTimer();
        try {
            do {
                receiver.receiveFrame(line.reader());
            } while (!isLongFrame(buffer[0]));
        } catch (const EZel& e) {
            failure = e.iException;
        }
        const std::uint32_t waited = clock.now - start;
        EXPECT_EQ(failure, c.failure) << "waited " << waited << " ms";
        EXPECT_GT(line.statusFrames, 10) << "the line was not busy while the answer was awaited";
        if (c.failure == cEX_KE_TIMEOUT) {
            // Given up after the limit, at the latest with the frame that came in passing it.
            EXPECT_GT(waited, FrameReceiver::kReplyTimeoutMs);
            EXPECT_LE(waited, FrameReceiver::kReplyTimeoutMs + c.gapMs);
        } else {
            EXPECT_EQ(buffer[3], 0x0A);
        }
        receiver.FRxPos = 0;
    }
}

TEST_F(Receiver, CancelIsSeenBeforeTheFirstRead)
{
    cancel = true;
    ScriptedLine line(clock, {longFrame({0x0A})});
    EXPECT_EQ(failureOf(line), cEX_CANCELLED);
    EXPECT_EQ(line.reads, 0);
}

} // namespace
} // namespace zel
