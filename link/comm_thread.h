#pragma once
// The base of every job against the logger. A worker owns the serial port for
// the whole job: it opens the port at 9600 baud, resets the logger link with
// two reset frames, runs the job body (`executeCmd`, filled by a subclass) and
// closes the port again. `Execute` returns the job's end event: cEV_DONE,
// cEV_FAILED with the failure code, or cEV_RETRY when the logger did not
// answer. The port is closed before it returns, so whoever posts the end event
// (the run, link/job_run.h) posts it with the line already free.
//
// A worker reads nothing program-wide: the port (resolved where its run
// started, and opened by its device), the clock and the job's cancel flag
// are handed to it, and it posts to the sink it was given. Several
// workers, each on a port of its own, can run at once.
//
// Logger frames are 8 bytes. A command: byte 0 = command number OR 0x80, bytes
// 1..6 the parameters, byte 7 the CRC-8/MAXIM of bytes 0..6. An answer: byte 0
// status (bit 5 = error), bytes 1..6 values, byte 7 the CRC-8. The reset frame
// is eight zero bytes and has no answer.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "link/clock.h"
#include "link/logger_answer.h"
#include "link/resolved_port.h"
#include "link/serial_port.h"
#include "link/worker_events.h"

namespace zel {

class TCommThread {
public:
    static constexpr int kLoggerBaud = 9600;

    // `window` receives every event of the job but its end event, which
    // Execute returns. `cancelRequested` is the job's Cancel, tested before
    // every logger exchange and wherever the job waits.
    TCommThread(EventSink& window, ResolvedPort port, const std::atomic<bool>& cancelRequested,
        Clock& clock = systemClock());
    virtual ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // The whole job on the calling thread; returns its end event with the
    // port closed.
    WorkerEvent Execute();

    // What the job body and the link it lends a bootloader kind use.

    // Sends logger command `command` with its parameters, up to five attempts
    // 100 ms apart, and returns the validated answer. Throws EZel 20 when
    // Cancel is seen before an attempt, 30 after five attempts without a valid
    // answer, and passes on 11 and 41 at once.
    LoggerAnswer sendCommand(std::uint8_t command, std::uint8_t p1 = 0, std::uint8_t p2 = 0, std::uint8_t p3 = 0,
        std::uint8_t p4 = 0, std::uint8_t p5 = 0, std::uint8_t p6 = 0);

    // The open port's bytes as they are, for a link with framing of its own
    // (the module link). Writes `count` bytes and returns how many left
    // within the write time-out; throws EZel 11 when the call fails.
    std::size_t writeRaw(const std::uint8_t* data, std::size_t count);
    // Waits for `count` bytes and takes up to `capacity` (readPortAhead);
    // returns how many came before the read time-out, and throws EZel 11 when
    // the call fails, so that a line that hung up ends the job at once.
    std::size_t readRaw(std::uint8_t* data, std::size_t count, std::size_t capacity);
    // The tty hung up or vanished during the job: the logger's USB adapter
    // was unplugged or lost its power, and the logger with it.
    bool lineGone() const { return FLineGone; }

    // Posts cEV_PROGRESS with position * 99 / total (0..99) when it changed.
    void reportProgress(std::int32_t position, std::int32_t total);
    void resetProgress();

    // Closes the port and opens it again at `baudRate`; EZel 10 on failure.
    void reopenPort(int baudRate);
    // Closes the port if it is open; harmless when it is closed.
    void closePort();
    // Throws EZel 20 when the job's Cancel is set.
    void checkCancel() const;

    void post(int code, std::int32_t value, std::string text = {});
    void post(WorkerEvent event);
    Clock& clock() { return FClock; }
    const std::atomic<bool>& cancelFlag() const { return FCancelRequested; }
    // The port as the run resolved it at its start, or where its adapter
    // was found again (movePort).
    const ResolvedPort& port() const { return FPort; }
    // The job's USB adapter is found under another name (plugged in again
    // while the job held the old one): the next open opens `port`.
    void movePort(ResolvedPort port) { FPort = std::move(port); }

protected:
    // The job code the events of a job echo (cEV_UPDATE, cEV_DONE, cEV_RETRY).
    static constexpr std::int32_t FCmd = 0;

    // The job body: called once with the port open at 9600 baud and the link
    // reset. Returns when the job succeeded; throws EZel with a failure code
    // otherwise (any other exception ends the job as failure 0).
    virtual void executeCmd() = 0;
    // The end event of a job that succeeded; a subclass may add what the
    // event describes.
    virtual WorkerEvent doneEvent() const;
    // The end event of a job that failed with `code`: its reason is the
    // failing step's, or the failure table's where the step gave none; a
    // subclass may add what it knows of the line.
    virtual WorkerEvent failedEvent(std::int32_t code, std::string reason) const;

private:
    void runJob();
    void sendReset();
    void openPort(int baudRate);
    // No other program may read or write the line while the job uses it.
    void refuseSharedPort() const;
    // The serial call `call` failed, errno telling why: ends the job with
    // EZel 11, whose reason is the unplug reason when the tty hung up.
    [[noreturn]] void portCallFailed(const char* call);
    // Up to five exchanges of the frame in FTxBuffer, as sendCommand makes them.
    void exchange(bool expectAnswer);
    // One exchange of the 8 bytes in FTxBuffer; false: no valid answer yet.
    bool transferFrame(bool expectAnswer);

    std::array<std::uint8_t, kLoggerFrameSize> FTxBuffer{};
    std::array<std::uint8_t, kLoggerFrameSize> FRxBuffer{};
    EventSink& FhWindow;
    ResolvedPort FPort;
    PortHandle FhPort = kInvalidPort;
    std::int32_t FnProgres = 0;
    // Bytes came back in this exchange, but no valid answer: a cut frame or
    // a wrong checksum, where silence would leave nothing at all.
    bool FDamagedAnswer = false;
    bool FLineGone = false;
    const std::atomic<bool>& FCancelRequested;
    Clock& FClock;
};

} // namespace zel
