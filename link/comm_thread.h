#pragma once
// The base of every job against the logger. A worker runs on a thread of its
// own and owns the serial port for the whole job: it opens the port at 9600
// baud, resets the logger link with two reset frames, runs the job body
// (`executeCmd`, filled by a subclass), closes the port and posts exactly one
// end event: cEV_DONE, cEV_FAILED with the failure code, or cEV_RETRY when the
// logger did not answer. The worker frees itself; posting the end event is the
// last thing its thread does, so when a front end sees it the port is closed
// and the worker is gone.
//
// Logger frames are 8 bytes. A command: byte 0 = command number OR 0x80, bytes
// 1..6 the parameters, byte 7 the CRC-8/MAXIM of bytes 0..6. An answer: byte 0
// status (bit 5 = error), bytes 1..6 values, byte 7 the CRC-8. The reset frame
// is eight zero bytes, asked for with the command number 0xFF.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "link/clock.h"
#include "link/serial_port.h"
#include "link/worker_events.h"

namespace zel {

class TCommThread {
public:
    static constexpr int kLoggerBaud = 9600;
    static constexpr std::size_t kBufferSize = 1501;
    static constexpr std::uint8_t kResetCommand = 0xFF;

    TCommThread(std::shared_ptr<EventSink> window, std::int32_t cmd, std::string port, Clock& clock = systemClock());
    virtual ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Creates a worker of class `Worker` and starts it at once. Nothing needs to
    // be kept: the worker reports through `window` and frees itself.
    template <class Worker>
    static void Create(
        std::shared_ptr<EventSink> window, std::int32_t cmd, std::string port, Clock& clock = systemClock())
    {
        start(std::make_unique<Worker>(std::move(window), cmd, std::move(port), clock));
    }

    static void start(std::unique_ptr<TCommThread> worker);

protected:
    // The job body: called once with the port open at 9600 baud and the link
    // reset. Returns when the job succeeded; throws EZel with a failure code
    // otherwise (any other exception ends the job as failure 0).
    virtual void executeCmd() = 0;

    // Builds the command frame in FTxBuffer and exchanges it, up to five
    // attempts 100 ms apart; the validated answer lies in FRxBuffer[0..7].
    // Throws EZel 20 when Cancel is seen before an attempt, 30 after five
    // attempts without a valid answer, and passes on 11 and 41 at once.
    bool sendCommand(bool expectAnswer, std::uint8_t command, std::uint8_t p1 = 0, std::uint8_t p2 = 0,
        std::uint8_t p3 = 0, std::uint8_t p4 = 0, std::uint8_t p5 = 0, std::uint8_t p6 = 0);
    // One exchange of the 8 bytes in FTxBuffer; false: no valid answer yet.
    bool transferFrame(bool expectAnswer);

    // Posts cEV_PROGRESS with position * 99 / total (0..99) when it changed.
    void reportProgress(std::int32_t position, std::int32_t total);
    void resetProgress();

    // Closes the port and opens FsPort again at `baudRate`; EZel 10 on failure.
    void reopenPort(int baudRate);
    // Closes the port if it is open; harmless when it is closed.
    void closePort();

    void post(int code, std::int32_t value, std::string text = {});
    Clock& clock() { return FClock; }

    std::int32_t FCmd;
    std::array<std::uint8_t, kBufferSize> FTxBuffer{};
    std::array<std::uint8_t, kBufferSize> FRxBuffer{};
    std::shared_ptr<EventSink> FhWindow;
    std::string FsPort;
    PortHandle FhPort = kInvalidPort;
    std::int32_t FnProgres = 0;

private:
    // The thread body: everything but the final post, which is left to the
    // thread so that it can come after the worker has freed itself.
    WorkerEvent Execute();
    void runJob();
    void sendReset();

    Clock& FClock;
};

} // namespace zel
