// The one queue of the core: items in posting order, a reader that waits with
// a time-out, and a descriptor that is readable exactly while items wait, for
// a reader that waits in poll() on other things too.

#include "link/blocking_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace zel {
namespace {

using namespace std::chrono_literals;

bool readable(int descriptor)
{
    pollfd ready{descriptor, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
}

TEST(BlockingQueue, TheDescriptorIsReadableExactlyWhileItemsWait)
{
    BlockingQueue<int> queue;
    EXPECT_FALSE(readable(queue.descriptor()));
    queue.post(1);
    queue.post(2);
    EXPECT_TRUE(readable(queue.descriptor()));
    EXPECT_EQ(queue.next(0ms), 1);
    EXPECT_TRUE(readable(queue.descriptor())) << "one item still waits";
    EXPECT_EQ(queue.next(0ms), 2);
    EXPECT_FALSE(readable(queue.descriptor()));
    EXPECT_EQ(queue.next(0ms), std::nullopt);
}

TEST(BlockingQueue, AReaderWaitsForTheNextItemOrItsTimeOut)
{
    BlockingQueue<int> queue;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.next(30ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);

    std::thread poster([&queue] {
        std::this_thread::sleep_for(20ms);
        queue.post(7);
    });
    EXPECT_EQ(queue.next(10s), 7);
    poster.join();
}

// Four threads post at once; each one's items arrive in its own order, and
// none is lost.
TEST(BlockingQueue, ItemsOfManyPostersArriveInEachOnesOrder)
{
    constexpr int kPosters = 4;
    constexpr int kEach = 5000;
    BlockingQueue<std::pair<int, int>> queue;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&queue, p] {
            for (int i = 0; i < kEach; ++i)
                queue.post({p, i});
        });
    }
    std::vector<int> next(kPosters, 0);
    for (int received = 0; received < kPosters * kEach; ++received) {
        const auto item = queue.next(10s);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->second, next[item->first]++) << "poster " << item->first;
    }
    for (auto& poster : posters)
        poster.join();
    EXPECT_FALSE(readable(queue.descriptor()));
}

// The descriptor's counter can take no more: it is readable already, and
// the item is posted as ever.
TEST(BlockingQueue, APostOntoAFullCounterStillWakesTheReader)
{
    BlockingQueue<int> queue;
    const std::uint64_t nearlyFull = 0xFFFFFFFFFFFFFFFEULL;
    ASSERT_EQ(::write(queue.descriptor(), &nearlyFull, sizeof nearlyFull), static_cast<ssize_t>(sizeof nearlyFull));
    queue.post(3);
    EXPECT_TRUE(readable(queue.descriptor()));
    EXPECT_EQ(queue.next(0ms), 3);
    EXPECT_FALSE(readable(queue.descriptor()));
}

// A descriptor that no longer takes the signal (here the read end of a pipe
// put in its place) would leave the reader asleep with an item waiting: the
// poster hears of it.
TEST(BlockingQueue, ADescriptorThatCannotBeSignalledIsAFault)
{
    BlockingQueue<int> queue;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::dup2(pipeEnds[0], queue.descriptor()), queue.descriptor());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_THROW(queue.post(1), std::system_error);
}

} // namespace
} // namespace zel
