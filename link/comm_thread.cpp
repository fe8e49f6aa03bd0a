#include "link/comm_thread.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "link/crc8.h"
#include "link/failure_codes.h"
#include "link/logger_answer.h"
#include "link/port_advice.h"

namespace zel {
namespace {

// A logger that is busy with a measurement, or a frame lost on the line, is
// asked again: five times, 100 ms apart, about a second in all with the read
// time-outs, before the job counts the logger as not answering (the run then
// repeats it after 1.5 s).
constexpr int kAttempts = 5;
constexpr std::uint32_t kAttemptPauseMs = 100;
// The logger needs a moment after a reset frame before it takes the next one.
constexpr std::uint32_t kResetPauseMs = 100;
constexpr std::size_t kFrameSize = kLoggerFrameSize;
// Bytes that come back but make no valid answer point at the line, not at a
// logger that is off.
constexpr const char* kDamagedAnswers = "The logger's answers arrived damaged: check its USB cable, plug it in firmly "
                                        "and leave out any USB hub or extension cable.";

} // namespace

TCommThread::TCommThread(
    EventSink& window, ResolvedPort port, const std::atomic<bool>& cancelRequested, Clock& clock)
    : FhWindow(window)
    , FPort(std::move(port))
    , FCancelRequested(cancelRequested)
    , FClock(clock)
{
}

TCommThread::~TCommThread()
{
    closePort();
}

WorkerEvent TCommThread::Execute()
{
    try {
        runJob();
        closePort();
        return doneEvent();
    } catch (const EZel& failure) {
        closePort();
        // No answer is the one failure that becomes a retry event, and the event then carries the
        // job code instead of the failure code.
        if (failure.iException == cEX_NO_ANSWER)
            return {cEV_RETRY, FCmd, failure.reason, {}};
        return failedEvent(failure.iException, failure.reason);
    } catch (...) {
        // Any other exception's message is for whoever debugs, not the user.
        closePort();
        return failedEvent(cEX_OTHER, {});
    }
}

WorkerEvent TCommThread::doneEvent() const
{
    return {cEV_DONE, FCmd, {}, {}};
}

WorkerEvent TCommThread::failedEvent(std::int32_t code, std::string reason) const
{
    // An empty reason, as the catch-all handler passes, is replaced by the failure table's text
    // for the code.
    return {cEV_FAILED, code, reason.empty() ? failureReason(code) : std::move(reason), {}};
}

void TCommThread::runJob()
{
    openPort(kLoggerBaud);
    refuseSharedPort();
    resetProgress();
    sendReset();
    sendReset();
    executeCmd();
}

void TCommThread::openPort(int baudRate)
{
    PortError why;
    FhPort = openResolvedPort(FPort, baudRate, &why);
    if (FhPort != kInvalidPort)
        return;
    FLineGone = FLineGone || why.kind == PortError::Kind::NoSuchPort;
    throw EZel(cEX_PORT_NOT_READY, {}, portAdvice(FPort, why));
}

// The port is ours alone against this program's other jobs and everyone who
// locks it, but a terminal program, a `cat` on the port or a modem manager
// probing each new serial device opens it without asking: it would eat the
// logger's answers and the module's frames. Such a holder is named and the
// job refused before its first frame.
void TCommThread::refuseSharedPort() const
{
    const std::string holders = sharedPortAdvice(FPort);
    if (!holders.empty())
        throw EZel(cEX_PORT_NOT_READY, {}, holders);
}

void TCommThread::portCallFailed(const char* call)
{
    const int error = errno;
    FLineGone = FLineGone || portHungUp(error);
    throw EZel(cEX_PORT_IO, call, portIoAdvice(FPort, call, error));
}

void TCommThread::sendReset()
{
    FTxBuffer.fill(0);
    // With no answer expected, this succeeds once all eight bytes are written; Cancel can still
    // end it.
    exchange(false);
    FClock.sleepMs(kResetPauseMs);
}

void TCommThread::checkCancel() const
{
    if (FCancelRequested)
        throw EZel(cEX_CANCELLED);
}

LoggerAnswer TCommThread::sendCommand(std::uint8_t command, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
    std::uint8_t p4, std::uint8_t p5, std::uint8_t p6)
{
    FTxBuffer = {static_cast<std::uint8_t>(command | 0x80U), p1, p2, p3, p4, p5, p6, 0};
    // The checksum covers bytes 0 to 6, so it must come after the command bit is set: command 0x05
    // goes out as 0x85.
    FTxBuffer[7] = calcCRC8(FTxBuffer.data(), 7);
    exchange(true);
    return FRxBuffer;
}

void TCommThread::exchange(bool expectAnswer)
{
    // Cleared once per exchange, not per attempt, so one damaged answer among four silent attempts
    // still selects the cable advice.
    FDamagedAnswer = false;
    for (int attempt = 1;; ++attempt) {
        checkCancel();
        if (transferFrame(expectAnswer))
            return;
        // Tested before the pause, so five failed attempts cost four pauses.
        if (attempt == kAttempts)
            throw EZel(cEX_NO_ANSWER, {}, FDamagedAnswer ? kDamagedAnswers : "");
        FClock.sleepMs(kAttemptPauseMs);
    }
}

bool TCommThread::transferFrame(bool expectAnswer)
{
    if (!clearCommError(FhPort))
        portCallFailed("ClearCommError");
    // Whatever still waits in either direction goes, so that a late answer to
    // an earlier frame can never be taken for the answer to this one.
    if (!purgeComm(FhPort))
        portCallFailed("PurgeComm");
    std::size_t count = 0;
    if (!writePort(FhPort, FTxBuffer.data(), kFrameSize, count))
        portCallFailed("WriteFile");
    if (count < kFrameSize)
        return false;
    if (!expectAnswer)
        return true;
    if (!readPort(FhPort, FRxBuffer.data(), kFrameSize, count))
        portCallFailed("ReadFile");
    switch (checkAnswer(FRxBuffer.data(), count)) {
    case AnswerVerdict::NoFrame:
    case AnswerVerdict::BadChecksum:
        FDamagedAnswer = FDamagedAnswer || count > 0;
        return false;
    case AnswerVerdict::LoggerNotReady:
        throw EZel(cEX_LOGGER_NOT_READY, "ZEL Exception!");
    case AnswerVerdict::Answer:
        break;
    }
    return true;
}

std::size_t TCommThread::writeRaw(const std::uint8_t* data, std::size_t count)
{
    std::size_t written = 0;
    if (!writePort(FhPort, data, count, written))
        portCallFailed("WriteFile");
    return written;
}

std::size_t TCommThread::readRaw(std::uint8_t* data, std::size_t count, std::size_t capacity)
{
    std::size_t received = 0;
    if (!readPortAhead(FhPort, data, count, capacity, received))
        portCallFailed("ReadFile");
    return received;
}

void TCommThread::reportProgress(std::int32_t position, std::int32_t total)
{
    // Multiplied in 64 bits because position * 99 can exceed 32; position 50 of 200 gives 4950 /
    // 200 = 24.
    const std::int64_t raw = total == 0 ? 0 : std::int64_t{position} * 99 / total;
    const auto percent = static_cast<std::int32_t>(std::clamp<std::int64_t>(raw, 0, 99));
    // After a reset the stored value is 0, so a first report of 0 percent posts nothing.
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
    // If reopening fails, the handle stays invalid and a later closePort does nothing.
    closePort();
    openPort(baudRate);
}

void TCommThread::closePort()
{
    if (FhPort == kInvalidPort)
        return;
    closeComPort(FhPort);
    // Marks the port closed, so the destructor does not close the same handle again after Execute.
    FhPort = kInvalidPort;
}

void TCommThread::post(int code, std::int32_t value, std::string text)
{
    post({code, value, std::move(text), {}});
}

void TCommThread::post(WorkerEvent event)
{
    FhWindow.post(std::move(event));
}

} // namespace zel
