#include "module/direct_transfer.h"

#include <algorithm>
#include <string>

#include "link/byte_convert.h"
#include "link/failure_codes.h"
#include "module/frame_receiver.h"
#include "module/module_frames.h"
#include "module/por_message.h"

namespace zel {
namespace {

// Commands of the direct transfer: the code is the first data byte of a long frame.
constexpr std::uint8_t kBegin = 0x0C;
constexpr std::uint8_t kData = 0x0E;
constexpr std::uint8_t kEnd = 0x0D;
constexpr std::uint8_t kAccepted = 10;
constexpr std::uint8_t kFatal = 11;
constexpr std::size_t kLongData = 3; // first data byte of a long frame
constexpr std::size_t kBeginLength = 9; // command code and both sizes
constexpr std::size_t kLongFrameOverhead = 5; // header and CRC-16 around the data

// A data command with a whole block must fit the link's frame buffer: a
// longer frame would be cut and the module would get a damaged image.
static_assert(
    DirectTransfer::kBlockSize + DirectTransfer::kDataHeader + kLongFrameOverhead <= BootloaderLink::kFrameBufferSize,
    "a data command must fit the transmit buffer");
static_assert(DirectTransfer::kBlockSize + DirectTransfer::kDataHeader <= kLongFrameMaxData,
    "a data command must fit one long frame");

void putLong(std::uint8_t* at, std::int32_t value)
{
    longToBytes(static_cast<std::uint32_t>(value), at[3], at[2], at[1], at[0]);
}

} // namespace

DirectTransfer::DirectTransfer(BootloaderLink& link)
    : link_(link)
{
}

void DirectTransfer::transferImage(const EmbeddedImage& image)
{
    link_.passLineToModule();
    link_.reopenPort(kBootloaderBaud);
    waitPOR();
    sendBegin(image.imageSize, image.storedSize);
    for (std::int32_t offset = 0; offset < image.storedSize;) {
        const std::int32_t block = std::min(kBlockSize, image.storedSize - offset);
        sendData(offset, block, image.storedBytes + offset);
        offset += block;
        link_.reportProgress(offset, image.storedSize);
    }
    sendEnd();
}

void DirectTransfer::waitPOR()
{
    link_.startReplyTimer();
    const std::span<const std::uint8_t> por = receivePor();
    if (!isPorMessage(por))
        throw EZel(cEX_KE_POR);
    link_.post({cEV_TEXT, 0, porLine(por), {}});
    if (hasModuleInformation(por))
        link_.post({cEV_TEXT, 1, moduleInformationLine(por), {}});
    // The acknowledgement repeats the POR's first byte, with no data.
    link_.sendFrame(por[0], {});
}

void DirectTransfer::sendBegin(std::int32_t imageSize, std::int32_t storedSize)
{
    FCommand[0] = kBegin;
    putLong(&FCommand[1], imageSize);
    putLong(&FCommand[5], storedSize);
    sendModuleCommand(kBeginLength);
}

void DirectTransfer::sendData(std::int32_t offset, std::int32_t blockLength, const std::uint8_t* block)
{
    FCommand[0] = kData;
    putLong(&FCommand[1], offset);
    std::copy_n(block, blockLength, &FCommand[kDataHeader]);
    writeCommand(static_cast<std::size_t>(blockLength) + kDataHeader);
    // The block is on the line whole: from here the module may hold part of
    // the new image in place of its firmware.
    link_.programmingBegan();
    awaitAnswer();
}

void DirectTransfer::sendEnd()
{
    FCommand[0] = kEnd;
    sendModuleCommand(1);
}

// The bootloader greets once it has started; a greeting that never comes
// says more than a missing answer would.
std::span<const std::uint8_t> DirectTransfer::receivePor()
{
    try {
        return link_.receiveFrame();
    } catch (EZel& failure) {
        if (failure.iException == cEX_KE_TIMEOUT)
            failure.reason = "The module's bootloader did not greet within "
                + std::to_string(FrameReceiver::kReplyTimeoutMs / 1000) + " s after the logger passed the line to it.";
        throw;
    }
}

void DirectTransfer::sendModuleCommand(std::size_t dataLength)
{
    writeCommand(dataLength);
    awaitAnswer();
}

void DirectTransfer::writeCommand(std::size_t dataLength)
{
    link_.sendFrame(frameFirstByte(kLongFrameType), std::span(FCommand).first(dataLength));
}

void DirectTransfer::awaitAnswer()
{
    link_.startReplyTimer();
    // Frames of other kinds that come while the answer is awaited are dropped;
    // they do not extend the wait.
    std::span<const std::uint8_t> answer;
    do {
        answer = link_.receiveFrame();
    } while (!isLongFrame(answer[0]));
    const std::uint8_t result = answer[kLongData];
    if (result == kFatal)
        throw EZel(cEX_KE_STATUS11, {},
            "The module rejected the image: its bootloader answered the " + commandName()
                + " command with 11 (fatal).");
    if (result != kAccepted)
        throw EZel(cEX_KE_STATUS, {},
            "The module's bootloader refused the " + commandName() + " command (answer " + std::to_string(result)
                + ").");
}

// The command in the frame buffer, as a failure names it.
std::string DirectTransfer::commandName() const
{
    switch (FCommand[0]) {
    case kBegin:
        return "begin";
    case kData:
        return "data";
    default:
        return "end";
    }
}

} // namespace zel
