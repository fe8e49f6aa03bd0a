// The module link's read-ahead: the pieces the frame receiver asks for come
// from one read of the port where the frame arrived whole, in order, and the
// port is asked only when nothing is kept.

#include "module/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A port whose reads bring the scripted arrivals, one each, as far as they fit.
class ScriptedPort {
public:
    explicit ScriptedPort(std::deque<Bytes> arrivals)
        : arrivals_(std::move(arrivals))
    {
    }

    ReadAhead::Fill fill()
    {
        return [this](std::uint8_t* data, std::size_t count, std::size_t capacity) {
            asked.push_back({count, capacity});
            if (arrivals_.empty())
                return std::size_t{0};
            Bytes& next = arrivals_.front();
            const std::size_t taken = std::min(capacity, next.size());
            std::copy_n(next.begin(), taken, data);
            next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(taken));
            if (next.empty())
                arrivals_.pop_front();
            return taken;
        };
    }

    struct Asked {
        std::size_t count;
        std::size_t capacity;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;

private:
    std::deque<Bytes> arrivals_;
};

Bytes take(ReadAhead& ahead, ScriptedPort& port, std::size_t count)
{
    Bytes piece(count);
    piece.resize(ahead.read(piece.data(), count, port.fill()));
    return piece;
}

TEST(ReadAhead, AFrameThatCameWholeTakesOneReadOfThePort)
{
    // An answer of the module (6 bytes) and the first 2 of the next frame.
    ScriptedPort port({{0x78, 0x01, 0x00, 0x0A, 0x12, 0x34, 0x08, 0x13}});
    ReadAhead ahead;
    EXPECT_EQ(take(ahead, port, 2), (Bytes{0x78, 0x01}));
    EXPECT_EQ(take(ahead, port, 1), (Bytes{0x00}));
    EXPECT_EQ(take(ahead, port, 3), (Bytes{0x0A, 0x12, 0x34}));
    EXPECT_EQ(take(ahead, port, 2), (Bytes{0x08, 0x13}));
    EXPECT_EQ(port.asked, (std::vector<ScriptedPort::Asked>{{2, ReadAhead::kCapacity}}));
}

TEST(ReadAhead, ARequestBeyondWhatIsKeptGetsWhatIsKeptFirst)
{
    ScriptedPort port({{1, 2, 3}, {4, 5}});
    ReadAhead ahead;
    EXPECT_EQ(take(ahead, port, 2), (Bytes{1, 2}));
    EXPECT_EQ(take(ahead, port, 4), (Bytes{3}));
    EXPECT_EQ(take(ahead, port, 4), (Bytes{4, 5}));
    EXPECT_EQ(take(ahead, port, 1), Bytes{}) << "nothing arrived";
    EXPECT_EQ(port.asked.size(), 3U);
}

TEST(ReadAhead, APieceTooLargeToKeepGoesStraightToItsPlace)
{
    const Bytes frame(ReadAhead::kCapacity + 10, 0x5A);
    ScriptedPort port({frame});
    ReadAhead ahead;
    EXPECT_EQ(take(ahead, port, frame.size()), frame);
    EXPECT_EQ(port.asked, (std::vector<ScriptedPort::Asked>{{frame.size(), frame.size()}}));
}

TEST(ReadAhead, ClearedItForgetsWhatCameOverTheOldLine)
{
    ScriptedPort port({{1, 2, 3, 4}, {9}});
    ReadAhead ahead;
    EXPECT_EQ(take(ahead, port, 1), (Bytes{1}));
    ahead.clear();
    EXPECT_EQ(take(ahead, port, 1), (Bytes{9}));
}

} // namespace
} // namespace zel
