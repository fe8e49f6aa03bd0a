#include "module/direct_transfer.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include "link/byte_convert.h"
#include "link/failure_codes.h"
#include "link/port_advice.h"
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
constexpr std::size_t kDataHeader = 5; // command code and offset before the block
constexpr std::size_t kLongFrameOverhead = 5; // header and CRC-16 around the data

// A data command with a whole block must fit the transmit buffer: a longer
// frame would be cut by the frame builder and the module would get a damaged
// image.
static_assert(DirectTransfer::kBlockSize + kDataHeader + kLongFrameOverhead <= TCommThread::kBufferSize,
    "a data command must fit the transmit buffer");
static_assert(DirectTransfer::kBlockSize + kDataHeader <= kLongFrameMaxData,
    "a data command must fit one long frame");

constexpr std::uint32_t kFramePauseMs = 5;

void putLong(std::uint8_t* at, std::int32_t value)
{
    longToBytes(static_cast<std::uint32_t>(value), at[3], at[2], at[1], at[0]);
}

} // namespace

DirectTransfer::DirectTransfer(TCommThread& worker)
    : worker_(worker)
    , FReceiver(worker.FRxBuffer, worker.clock(), worker.cancelFlag())
{
}

void DirectTransfer::transferImage(const EmbeddedImage& image)
{
    switchToPassThrough(worker_);
    worker_.reopenPort(kBootloaderBaud);
    FReceiver.FRxPos = 0;
    waitPOR();
    sendBegin(image.imageSize, image.storedSize);
    for (std::int32_t offset = 0; offset < image.storedSize;) {
        const std::int32_t block = std::min(kBlockSize, image.storedSize - offset);
        sendData(offset, block, image.storedBytes + offset);
        offset += block;
        worker_.reportProgress(offset, image.storedSize);
    }
    sendEnd();
}

void DirectTransfer::sendFrame(std::uint8_t firstByte, std::size_t dataLength)
{
    const std::size_t total = buildFrame(worker_.FTxBuffer, firstByte, dataLength);
    std::size_t written = 0;
    if (!writePort(worker_.FhPort, worker_.FTxBuffer.data(), total, written))
        throw EZel(cEX_PORT_IO, "WriteFile", portIoAdvice(worker_.FsPort, "WriteFile", errno));
    if (written != total)
        throw EZel(cEX_PORT_IO, "WriteFile <> cnt", shortWriteAdvice(worker_.FsPort, written, total));
    worker_.clock().sleepMs(kFramePauseMs);
}

void DirectTransfer::startReplyTimer()
{
    FReceiver.startReplyTimer();
}

void DirectTransfer::receiveFrame()
{
    FReceiver.receiveFrame([this](std::uint8_t* destination, std::size_t count) {
        std::size_t received = 0;
        return readPort(worker_.FhPort, destination, count, received) ? received : 0;
    });
}

void DirectTransfer::waitPOR()
{
    startReplyTimer();
    receiveFrame();
    const std::span<const std::uint8_t> por(
        worker_.FRxBuffer.data(), static_cast<std::size_t>(FReceiver.FRxLength));
    if (!isPorMessage(por))
        throw EZel(cEX_KE_POR);
    worker_.post(cEV_TEXT, 0, porLine(por));
    if (hasModuleInformation(por))
        worker_.post(cEV_TEXT, 1, moduleInformationLine(por));
    // The acknowledgement repeats the POR's first byte, with no data.
    sendFrame(por[0], 0);
}

void DirectTransfer::sendBegin(std::int32_t imageSize, std::int32_t storedSize)
{
    auto& tx = worker_.FTxBuffer;
    tx[kLongData] = kBegin;
    putLong(&tx[kLongData + 1], imageSize);
    putLong(&tx[kLongData + 5], storedSize);
    sendModuleCommand(9);
}

void DirectTransfer::sendData(std::int32_t offset, std::int32_t blockLength, const std::uint8_t* block)
{
    auto& tx = worker_.FTxBuffer;
    tx[kLongData] = kData;
    putLong(&tx[kLongData + 1], offset);
    std::copy_n(block, blockLength, &tx[kLongData + kDataHeader]);
    sendModuleCommand(static_cast<std::size_t>(blockLength) + kDataHeader);
}

void DirectTransfer::sendEnd()
{
    worker_.FTxBuffer[kLongData] = kEnd;
    sendModuleCommand(1);
}

void DirectTransfer::sendModuleCommand(std::size_t dataLength)
{
    sendFrame(frameFirstByte(kLongFrameType), dataLength);
    startReplyTimer();
    // Frames of other kinds that come while the answer is awaited are dropped;
    // they do not extend the wait.
    do {
        receiveFrame();
    } while (!isLongFrame(worker_.FRxBuffer[0]));
    const std::uint8_t result = worker_.FRxBuffer[kLongData];
    if (result == kFatal)
        throw EZel(cEX_KE_STATUS11);
    if (result != kAccepted)
        throw EZel(cEX_KE_STATUS);
}

} // namespace zel
