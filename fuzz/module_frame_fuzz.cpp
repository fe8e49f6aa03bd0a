// Feeds arbitrary byte streams to the module frame receiver, as the line
// would deliver them, and hands every frame it accepts to the POR handling.
// Every input must end in received frames or a defined failure (time-out,
// checksum, cancel), never a read or write out of bounds.
//
// The first input byte chooses how many bytes each read returns at most, so
// that frames arrive in pieces of every size.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "link/failure_codes.h"
#include "module/frame_receiver.h"
#include "module/por_message.h"
#include "tests/support/manual_clock.h"

namespace {

void handlePor(std::span<const std::uint8_t> frame)
{
    if (!zel::isPorMessage(frame))
        return;
    (void)zel::porLine(frame);
    if (zel::hasModuleInformation(frame))
        (void)zel::moduleInformationLine(frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 64 + 1;
    std::span<const std::uint8_t> line(data + 1, size - 1);
    // Heap-allocated, the size of the worker's receive buffer, so that the
    // sanitizer sees every byte beyond its end.
    std::vector<std::uint8_t> buffer(1501);
    zel::test::ManualClock clock;
    const std::atomic<bool> cancel{false};
    zel::FrameReceiver receiver(buffer, clock, cancel);
    const auto read = [&](std::uint8_t* destination, std::size_t count) {
        clock.sleepMs(201);
        const std::size_t n = std::min({count, piece, line.size()});
        std::memcpy(destination, line.data(), n);
        line = line.subspan(n);
        return n;
    };
    try {
        for (;;) {
            receiver.startReplyTimer();
            receiver.receiveFrame(read);
            handlePor(std::span(buffer).first(static_cast<std::size_t>(receiver.FRxLength)));
        }
    } catch (const zel::EZel& failure) {
        if (failure.iException != zel::cEX_KE_TIMEOUT && failure.iException != zel::cEX_KE_CRC)
            __builtin_trap();
    }
    return 0;
}
