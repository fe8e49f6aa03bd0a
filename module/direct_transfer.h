#pragma once
// Bootloader kind 4: the program sends the image to the module's bootloader
// itself, through the logger's pass-through at 57600 baud.
//
// The module link: short frames (first byte, 8-bit length, data, CRC-8) and
// long frames of type 15 (first byte, 16-bit length, data, CRC-16), see
// module/module_frames.h. After the switch the bootloader greets with its POR
// message, which is reported and acknowledged; then come one begin command
// with both sizes, data commands of up to 1024 bytes of the zlib stream and
// one end command. Strict stop-and-wait: each command waits for its answer
// (result 10 = accepted) before the next one goes out, and all frames that
// arrive while one answer is awaited share one 10-second limit. Once the
// first data command is on the line whole, the module may hold part of the
// new image: the link is told that programming began.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "module/bootloader_kind.h"
#include "module/bootloader_link.h"

namespace zel {

class DirectTransfer final : public BootloaderKind {
public:
    static constexpr int kBootloaderBaud = 57600;
    static constexpr std::int32_t kBlockSize = 1024;
    // A data command's code and offset before its block.
    static constexpr std::size_t kDataHeader = 5;

    explicit DirectTransfer(BootloaderLink& link);

    // The transfer returns only once the end command was accepted.
    bool program(const EmbeddedImage& image) override
    {
        transferImage(image);
        return true;
    }

    // The whole transfer; returns with the port open at 57600 baud once the
    // end command was accepted.
    void transferImage(const EmbeddedImage& image);

    void waitPOR();
    void sendBegin(std::int32_t imageSize, std::int32_t storedSize);
    void sendData(std::int32_t offset, std::int32_t blockLength, const std::uint8_t* block);
    void sendEnd();

private:
    std::span<const std::uint8_t> receivePor();
    // Sends the first `dataLength` bytes of FCommand in a long frame and
    // waits for the module's answer to it.
    void sendModuleCommand(std::size_t dataLength);
    void writeCommand(std::size_t dataLength);
    // The answer to the command just written; throws unless it is accepted.
    void awaitAnswer();
    std::string commandName() const;

    BootloaderLink& link_;
    // The command being sent: its code, then what it carries.
    std::array<std::uint8_t, kDataHeader + kBlockSize> FCommand{};
};

} // namespace zel
