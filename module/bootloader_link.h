#pragma once
// All a bootloader kind (module/bootloader_kind.h) may do while it programs
// the radio module; a kind needs nothing else of the job. The worker lends it
// one (module/worker_link.h) for the time of the kind's run.
//
//   logger command   one command and the logger's answer, 8-byte frames at
//                    9600 baud (link/comm_thread.h), and the one that hands
//                    the line to the module (the pass-through);
//   module frames    the bootloader's frames through the logger's
//                    pass-through (module/module_frames.h), one at a time;
//   the port         opened again at another baud rate, or lent to a child
//                    process that opens it itself by its name;
//   the job          its events, its progress, its clock and its Cancel,
//                    and the moment programming began.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/clock.h"
#include "link/logger_answer.h"
#include "link/worker_events.h"

namespace zel {

class BootloaderLink {
public:
    // The longest module frame the link carries either way, its header and
    // checksum included.
    static constexpr std::size_t kFrameBufferSize = 1501;

    using CommandParameters = std::array<std::uint8_t, 6>;

    virtual ~BootloaderLink() = default;

    // Logger command `command` with its six parameter bytes; returns the
    // logger's validated answer. Throws EZel 20 (Cancel), 30 (no valid answer
    // after five attempts), 11 (the port failed) or 41 (the logger is not ready).
    virtual LoggerAnswer sendCommand(std::uint8_t command, const CommandParameters& parameters) = 0;
    // Logger command 2: from its answer on, the logger passes the serial line
    // through to the radio module, until the module restarts or the logger is
    // unplugged. Throws as sendCommand.
    virtual void passLineToModule() = 0;

    // One module frame with `firstByte` and `data`: the link adds the length
    // field and the checksum and writes the frame in one write, at least 5 ms
    // after the previous frame (module/frame_gap.h); an answer can be read at
    // once. Data beyond the frame kind's limit or kFrameBufferSize is cut.
    // Throws EZel 11 when the frame could not be written whole.
    virtual void sendFrame(std::uint8_t firstByte, std::span<const std::uint8_t> data) = 0;
    // A reply is awaited from now on: the frames received until the next
    // start share one 10-second limit.
    virtual void startReplyTimer() = 0;
    // The next complete module frame (header, data, checksum), valid until
    // the next call. Throws EZel 20 (Cancel), 100 (the limit passed) or 101
    // (a wrong checksum or an impossible length).
    virtual std::span<const std::uint8_t> receiveFrame() = 0;

    // Closes the port and opens it again at `baudRate`; EZel 10 on failure.
    virtual void reopenPort(int baudRate) = 0;
    // Closes the port so that a child process can open it by portPath();
    // the worker opens it again when it next needs the logger.
    virtual void lendPortToChild() = 0;
    // The port as a child opens it: the path it was named by, a link kept a
    // link, so that a converter gone with its link (an unplug, a cut cable)
    // fails the child's open instead of leading it to whatever tty took the
    // old one's number since.
    virtual const std::string& portPath() const = 0;

    virtual void post(WorkerEvent event) = 0;
    // The first block of the image has reached the module: from now until the
    // transfer has ended the module holds only part of an image. The link
    // posts cEV_PROGRAMMING the first time in a job; later calls do nothing,
    // so a kind may call it for every block.
    virtual void programmingBegan() = 0;
    // Posts cEV_PROGRESS with position * 99 / total (0..99) when it changed.
    virtual void reportProgress(std::int32_t position, std::int32_t total) = 0;
    virtual Clock& clock() = 0;
    // Throws EZel 20 when the job's Cancel is set.
    virtual void checkCancel() const = 0;
};

} // namespace zel
