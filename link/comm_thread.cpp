#include "link/comm_thread.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "link/crc8.h"
#include "link/failure_codes.h"
#include "link/shared_flags.h"

namespace zel {
namespace {

constexpr int kAttempts = 5;
constexpr std::uint32_t kRetryPauseMs = 100;
// The logger needs a moment after a reset frame before it takes the next one.
constexpr std::uint32_t kResetPauseMs = 100;
constexpr std::size_t kFrameSize = 8;
constexpr std::uint8_t kErrorBit = 0x20;

} // namespace

TCommThread::TCommThread(std::shared_ptr<EventSink> window, std::int32_t cmd, std::string port, Clock& clock)
    : FCmd(cmd)
    , FhWindow(std::move(window))
    , FsPort(std::move(port))
    , FClock(clock)
{
}

TCommThread::~TCommThread()
{
    closePort();
}

void TCommThread::start(std::unique_ptr<TCommThread> worker)
{
    std::thread([self = std::move(worker)]() mutable {
        const WorkerEvent end = self->Execute();
        const std::shared_ptr<EventSink> window = self->FhWindow;
        self.reset();
        window->post(end);
    }).detach();
}

WorkerEvent TCommThread::Execute()
{
    try {
        runJob();
        closePort();
        return {cEV_DONE, FCmd, {}};
    } catch (const EZel& failure) {
        closePort();
        if (failure.iException == cEX_NO_ANSWER)
            return {cEV_RETRY, FCmd, {}};
        return {cEV_FAILED, failure.iException, {}};
    } catch (...) {
        closePort();
        return {cEV_FAILED, cEX_OTHER, {}};
    }
}

void TCommThread::runJob()
{
    FhPort = openComPort(FsPort, kLoggerBaud);
    if (FhPort == kInvalidPort)
        throw EZel(cEX_PORT_NOT_READY);
    resetProgress();
    sendReset();
    sendReset();
    executeCmd();
}

void TCommThread::sendReset()
{
    sendCommand(false, kResetCommand);
    FClock.sleepMs(kResetPauseMs);
}

bool TCommThread::sendCommand(bool expectAnswer, std::uint8_t command, std::uint8_t p1, std::uint8_t p2,
    std::uint8_t p3, std::uint8_t p4, std::uint8_t p5, std::uint8_t p6)
{
    if (command == kResetCommand) {
        std::fill_n(FTxBuffer.begin(), kFrameSize, std::uint8_t{0});
    } else {
        FTxBuffer[0] = static_cast<std::uint8_t>(command | 0x80U);
        FTxBuffer[1] = p1;
        FTxBuffer[2] = p2;
        FTxBuffer[3] = p3;
        FTxBuffer[4] = p4;
        FTxBuffer[5] = p5;
        FTxBuffer[6] = p6;
        FTxBuffer[7] = calcCRC8(FTxBuffer.data(), 7);
    }
    for (int attempt = 1;; ++attempt) {
        if (cancelRequested)
            throw EZel(cEX_CANCELLED);
        if (transferFrame(expectAnswer))
            return true;
        if (attempt == kAttempts)
            throw EZel(cEX_NO_ANSWER);
        FClock.sleepMs(kRetryPauseMs);
    }
}

bool TCommThread::transferFrame(bool expectAnswer)
{
    if (!clearCommError(FhPort))
        throw EZel(cEX_PORT_IO, "ClearCommError");
    // Whatever still waits in either direction goes, so that a late answer to
    // an earlier frame can never be taken for the answer to this one.
    if (!purgeComm(FhPort))
        throw EZel(cEX_PORT_IO, "PurgeComm");
    std::size_t count = 0;
    if (!writePort(FhPort, FTxBuffer.data(), kFrameSize, count))
        throw EZel(cEX_PORT_IO, "WriteFile");
    if (count < kFrameSize)
        return false;
    if (!expectAnswer)
        return true;
    if (!readPort(FhPort, FRxBuffer.data(), kFrameSize, count))
        throw EZel(cEX_PORT_IO, "ReadFile");
    if (count < kFrameSize)
        return false;
    // The checksum comes first: an error bit in a damaged frame means nothing.
    if (calcCRC8(FRxBuffer.data(), 7) != FRxBuffer[7])
        return false;
    if (FRxBuffer[0] & kErrorBit)
        throw EZel(cEX_LOGGER_NOT_READY, "ZEL Exception!");
    return true;
}

void TCommThread::reportProgress(std::int32_t position, std::int32_t total)
{
    const std::int64_t raw = total == 0 ? 0 : std::int64_t{position} * 99 / total;
    const auto percent = static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, 0, 99));
    if (percent == FnProgres)
        return;
    FnProgres = percent;
    post(cEV_PROGRESS, percent);
}

void TCommThread::resetProgress()
{
    FnProgres = 0;
}

void TCommThread::reopenPort(int baudRate)
{
    closePort();
    FhPort = openComPort(FsPort, baudRate);
    if (FhPort == kInvalidPort)
        throw EZel(cEX_PORT_NOT_READY);
}

void TCommThread::closePort()
{
    if (FhPort == kInvalidPort)
        return;
    closeComPort(FhPort);
    FhPort = kInvalidPort;
}

void TCommThread::post(int code, std::int32_t value, std::string text)
{
    FhWindow->post({code, value, std::move(text)});
}

} // namespace zel
