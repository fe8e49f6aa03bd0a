#pragma once
// Bootloader kind 4: the worker sends the image to the module's bootloader
// itself, through the logger's pass-through at 57600 baud.
//
// The module link: short frames (first byte, 8-bit length, data, CRC-8) and
// long frames of type 15 (first byte, 16-bit length, data, CRC-16), see
// module/module_frames.h. After the switch the bootloader greets with its POR
// message, which is reported and acknowledged; then come one begin command
// with both sizes, data commands of up to 1024 bytes of the zlib stream and
// one end command. Strict stop-and-wait: each command waits for its answer
// (result 10 = accepted) before the next one goes out, and all frames that
// arrive while one answer is awaited share one 10-second limit.

#include <cstdint>

#include "link/comm_thread.h"
#include "module/bootloader_kind.h"
#include "module/frame_receiver.h"

namespace zel {

class DirectTransfer final : public BootloaderKind {
public:
    static constexpr int kBootloaderBaud = 57600;
    static constexpr std::int32_t kBlockSize = 1024;

    explicit DirectTransfer(TCommThread& worker);

    void program(const EmbeddedImage& image) override { transferImage(image); }

    // The whole transfer; returns with the port open at 57600 baud once the
    // end command was accepted.
    void transferImage(const EmbeddedImage& image);

    // Module link: one frame out of the worker's transmit buffer, one frame
    // into its receive buffer.
    void sendFrame(std::uint8_t firstByte, std::size_t dataLength);
    void startReplyTimer();
    void receiveFrame();
    void waitPOR();

    void sendBegin(std::int32_t imageSize, std::int32_t storedSize);
    void sendData(std::int32_t offset, std::int32_t blockLength, const std::uint8_t* block);
    void sendEnd();

private:
    void sendModuleCommand(std::size_t dataLength);

    TCommThread& worker_;
    FrameReceiver FReceiver;
};

} // namespace zel
