#include "module/worker_link.h"

#include <algorithm>

#include "link/failure_codes.h"
#include "link/port_advice.h"
#include "module/module_frames.h"

namespace zel {
namespace {

constexpr std::uint8_t kCmdPassThrough = 2;
constexpr std::uint8_t kModule = 0x30;

} // namespace

WorkerLink::WorkerLink(TCommThread& worker)
    : worker_(worker)
    , FReceiver(FRxBuffer, worker.clock(), worker.cancelFlag())
    , FGap(worker.clock())
{
}

LoggerAnswer WorkerLink::sendCommand(std::uint8_t command, const CommandParameters& parameters)
{
    const auto& p = parameters;
    return worker_.sendCommand(command, p[0], p[1], p[2], p[3], p[4], p[5]);
}

// Counted as handed over once asked: a logger whose answer got lost may
// pass the line through all the same.
void WorkerLink::passLineToModule()
{
    lineWithModule_ = true;
    sendCommand(kCmdPassThrough, {kModule});
}

void WorkerLink::sendFrame(std::uint8_t firstByte, std::span<const std::uint8_t> data)
{
    const std::size_t header = frameHeaderSize(firstByte);
    const std::size_t room = FTxBuffer.size() - header - frameTrailerSize(firstByte);
    const std::size_t length = std::min(data.size(), room);
    std::copy_n(data.begin(), length, FTxBuffer.begin() + static_cast<std::ptrdiff_t>(header));
    const std::size_t total = buildFrame(FTxBuffer, firstByte, length);
    FGap.waitBeforeFrame();
    const std::size_t written = worker_.writeRaw(FTxBuffer.data(), total);
    if (written != total)
        throw EZel(cEX_PORT_IO, "WriteFile <> cnt", shortWriteAdvice(worker_.port(), written, total));
    FGap.frameWritten();
}

void WorkerLink::startReplyTimer()
{
    FReceiver.startReplyTimer();
}

std::span<const std::uint8_t> WorkerLink::receiveFrame()
{
    const ReadAhead::Fill fromPort = [this](std::uint8_t* data, std::size_t count, std::size_t capacity) {
        return worker_.readRaw(data, count, capacity);
    };
    FReceiver.receiveFrame([this, &fromPort](std::uint8_t* destination, std::size_t count) {
        return FReadAhead.read(destination, count, fromPort);
    });
    return std::span(FRxBuffer).first(static_cast<std::size_t>(FReceiver.FRxLength));
}

void WorkerLink::reopenPort(int baudRate)
{
    worker_.reopenPort(baudRate);
    // Whatever part of a frame was held came over the line that is gone.
    FReceiver.FRxPos = 0;
    FReadAhead.clear();
}

void WorkerLink::lendPortToChild()
{
    worker_.closePort();
    FReadAhead.clear();
}

const std::string& WorkerLink::portPath() const
{
    return worker_.port().path;
}

void WorkerLink::post(WorkerEvent event)
{
    worker_.post(std::move(event));
}

void WorkerLink::programmingBegan()
{
    // Later calls in the same job stop here, so the event is posted once however often this is
    // called.
    if (programmingBegan_)
        return;
    programmingBegan_ = true;
    post({cEV_PROGRAMMING, 0, {}, {}});
}

void WorkerLink::reportProgress(std::int32_t position, std::int32_t total)
{
    worker_.reportProgress(position, total);
}

Clock& WorkerLink::clock()
{
    return worker_.clock();
}

void WorkerLink::checkCancel() const
{
    worker_.checkCancel();
}

} // namespace zel
