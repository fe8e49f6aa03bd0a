/*
 * Collects one frame from the line in as many reads as it takes. The caller starts the reply timer
 * once per request and then calls receiveFrame until the awaited reply has come. Each pass asks
 * only for the bytes the current stage lacks, so nothing of a following frame is read.
 */
#include "module/frame_receiver.h"

#include "link/failure_codes.h"
#include "module/module_frames.h"

namespace zel {

FrameReceiver::FrameReceiver(std::span<std::uint8_t> buffer, Clock& clock, const std::atomic<bool>& cancelRequested)
    : buffer_(buffer)
    , clock_(clock)
    , cancelRequested_(cancelRequested)
{
}

void FrameReceiver::startReplyTimer()
{
    FRxTimeout = clock_.tickMs();
}

void FrameReceiver::receiveFrame(const Read& read)
{
    // This placeholder keeps the completeness test below false until takeLength has set the real
    // total.
    FRxLength = kLengthNotYetKnown;
    // A frame that is not the reply was taken by an earlier call: the limit
    // still runs from the request.
    if (replyTimeUp())
        throw EZel(cEX_KE_TIMEOUT);
    // A short frame with 3 data bytes is read as 2, then 4 bytes (total 6); a long one as 2, 1,
    // then 5 (total 8). A short read just leads to another pass.
    for (;;) {
        if (cancelRequested_)
            throw EZel(cEX_CANCELLED);
        if (FRxPos < 2)
            request(read, static_cast<std::size_t>(2 - FRxPos));
        if (FRxPos == 2 && isLongFrame(buffer_[0]))
            request(read, 1);
        if (FRxLength == kLengthNotYetKnown && FRxPos >= static_cast<std::int32_t>(frameHeaderSize(buffer_[0])))
            takeLength();
        if (FRxLength != kLengthNotYetKnown && FRxPos < FRxLength)
            request(read, static_cast<std::size_t>(FRxLength - FRxPos));
        // Tested before the time limit, so a frame completed by the last read still counts.
        if (FRxPos >= FRxLength) {
            checkComplete();
            FRxPos = 0;
            return;
        }
        if (replyTimeUp())
            throw EZel(cEX_KE_TIMEOUT);
    }
}

bool FrameReceiver::replyTimeUp() const
{
    // Exactly 10000 ms is still within the limit.
    return ticksSince(clock_, FRxTimeout) > kReplyTimeoutMs;
}

void FrameReceiver::request(const Read& read, std::size_t count)
{
    FRxPos += static_cast<std::int32_t>(read(buffer_.data() + FRxPos, count));
}

void FrameReceiver::takeLength()
{
    const std::uint8_t first = buffer_[0];
    const std::size_t n = frameDataLength(buffer_.data());
    const std::size_t total = frameHeaderSize(first) + n + frameTrailerSize(first);
    // Checked before FRxLength is set, since that length decides how much request may store.
    if (total > buffer_.size())
        throw EZel(cEX_KE_CRC, "frame longer than the receive buffer");
    FRxDataLength = static_cast<std::int32_t>(n);
    FRxLength = static_cast<std::int32_t>(total);
}

void FrameReceiver::checkComplete() const
{
    if (!frameChecksumOk(buffer_.first(static_cast<std::size_t>(FRxLength))))
        throw EZel(cEX_KE_CRC);
}

} // namespace zel
