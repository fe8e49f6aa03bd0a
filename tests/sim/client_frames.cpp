/*
 * Builds the client's side of the bootloader dialogue as finished frames, so tests need no client.
 * The command builders put a command byte and little-endian numbers together and pass them to
 * commandFrame, which adds length and checksum; transferFrames strings them into a whole transfer.
 */
#include "tests/sim/client_frames.h"

#include <algorithm>

#include "module/module_frames.h"
#include "tools/ble-dfu/dfu_protocol.h"
#include "tools/logger-sim/bootloader_side.h"

namespace zel::test {

Bytes commandFrame(std::span<const std::uint8_t> data)
{
    return sim::moduleFrame(frameFirstByte(kLongFrameType), data);
}

// A frame without data, 3 bytes long in all.
Bytes porAck()
{
    return sim::moduleFrame(frameFirstByte(kPorFrameType), {});
}

Bytes beginFrame(std::uint32_t imageSize, std::uint32_t storedSize)
{
    Bytes data{sim::kBeginCommand};
    dfu::putLe32(data, imageSize);
    dfu::putLe32(data, storedSize);
    return commandFrame(data);
}

Bytes dataFrame(std::uint32_t offset, std::span<const std::uint8_t> block)
{
    Bytes data{sim::kDataCommand};
    dfu::putLe32(data, offset);
    data.insert(data.end(), block.begin(), block.end());
    return commandFrame(data);
}

Bytes endFrame()
{
    const std::uint8_t data[] = {sim::kEndCommand};
    return commandFrame(data);
}

// With blocks of 32, 40 stored bytes go out as offset 0 with 32 bytes and offset 32 with 8. No
// stored bytes give just begin and end. The block size must not be 0, or the loop would not
// advance.
std::vector<Bytes> transferFrames(std::span<const std::uint8_t> stored, std::uint32_t imageSize, std::size_t blockSize)
{
    std::vector<Bytes> frames{beginFrame(imageSize, static_cast<std::uint32_t>(stored.size()))};
    for (std::size_t at = 0; at < stored.size(); at += blockSize)
        frames.push_back(
            dataFrame(static_cast<std::uint32_t>(at), stored.subspan(at, std::min(blockSize, stored.size() - at))));
    frames.push_back(endFrame());
    return frames;
}

} // namespace zel::test
