#pragma once
// Receives one module frame at a time from the line. The frame is assembled
// from however many pieces the line delivers it in: first the header (first
// byte and length field), then exactly the rest that the length announces.
// All frames received while one reply is awaited share one 10-second limit,
// counted from startReplyTimer whatever arrives meanwhile: a bootloader that
// keeps sending frames of the wrong kind cannot hold the job past the limit.
//
// No resynchronisation is tried: a frame with a wrong checksum, or one whose
// length field announces more than the receive buffer holds (a length that no
// frame of this link can have, so the header itself is damaged), ends the job
// with cEX_KE_CRC before a byte is stored beyond the buffer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "link/clock.h"

namespace zel {

class FrameReceiver {
public:
    // The bootloader answers each command once it has carried it out: a data
    // command after its block is written to flash, the end command after the
    // image was checked. 10 s is well beyond the longest of those.
    static constexpr std::uint32_t kReplyTimeoutMs = 10000;

    // Reads up to `count` bytes to `destination`; returns how many arrived
    // before the line's read time-out (0 for a failed read).
    using Read = std::function<std::size_t(std::uint8_t* destination, std::size_t count)>;

    // `cancelRequested` is the job's Cancel, tested in every pass.
    FrameReceiver(std::span<std::uint8_t> buffer, Clock& clock, const std::atomic<bool>& cancelRequested);

    void startReplyTimer();
    // Returns when one complete frame with a correct checksum lies in the
    // buffer at 0 .. FRxLength-1. Throws EZel 20 (Cancel seen), 100 (no
    // complete frame within the limit) or 101 (checksum, impossible length).
    void receiveFrame(const Read& read);

    // Bytes of the current frame held; 0 between frames.
    std::int32_t FRxPos = 0;
    // Total length of the frame being received; kLengthNotYetKnown until its length field is in.
    std::int32_t FRxLength = 0;
    // Data length announced by the frame's length field.
    std::int32_t FRxDataLength = 0;
    // Tick at which the wait for the current reply began.
    std::uint32_t FRxTimeout = 0;

    // Longer than any frame the receive buffer holds, so that no frame is
    // complete before its length is known. A length, not a time.
    static constexpr std::int32_t kLengthNotYetKnown = 10000;

private:
    void request(const Read& read, std::size_t count);
    void takeLength();
    void checkComplete() const;
    bool replyTimeUp() const;

    std::span<std::uint8_t> buffer_;
    Clock& clock_;
    const std::atomic<bool>& cancelRequested_;
};

} // namespace zel
