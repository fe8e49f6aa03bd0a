#pragma once
// A simulated logger on a pseudo-terminal, for tests, the demo and the
// benchmark, and for trying the tool without hardware. It runs on a thread of
// its own, answers the logger commands at 9600 baud and checks what a real
// logger checks: the baud rate the client set and each frame's checksum.
//
// Behind the logger sits the radio module. Once the logger answered command 2
// (pass-through) the line belongs to the module's bootloader:
//   - kind 4: when the client listens at 57600 baud it greets with its POR and
//     takes an image (see bootloader_side.h);
//   - kind 5: a Secure DFU target at 115200 baud, for the DFU tool that opens
//     the port after the updater closed it (see dfu_target.h).
// After it accepted an image, the module restarts, the logger takes the line
// back at 9600 baud and reports the new firmware. A kind-5 bootloader keeps
// what it received across reopens of the port (a client can resume). Once a
// client has talked to it, bytes at the logger's 9600 baud end its session:
// that is the updater back for its check after the tool and its settle wait,
// and the simulator takes the bootloader's inactivity time-out to have
// passed. The module then runs its old firmware again and the logger takes
// those bytes. Until then, and always for a bootloader nobody talked to,
// bytes at any rate but 115200 baud are garbage to it and get no answer.
//
// Fault switches make logger, module and line misbehave the ways real ones
// do. Every frame that crosses the line is kept in a transcript.
//
// With a flash state (SimOptions::flash, see flash_state.h) the module keeps
// its flash across runs: it powers up from that state (part of an image: no
// valid application, firmware class 0; the whole new image: the new
// identity; a kind-5 module resumes from its verified data objects), the
// state follows every change of the flash, and a module that gave up a DFU
// session with part of an image reports class 0 from then on too. A cut
// (SimOptions::cut, see cut_points.h) takes the line away at one named step
// of an update, by a power loss or a pulled cable; the simulator then stops.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/logger-sim/bootloader_side.h"
#include "tools/logger-sim/cut_points.h"
#include "tools/logger-sim/dfu_target.h"
#include "tools/logger-sim/flash_state.h"
#include "tools/logger-sim/line_noise.h"
#include "tools/logger-sim/logger_side.h"
#include "tools/logger-sim/sim_pty.h"

namespace zel::sim {

// How the answers travel back over the line.
struct LineFaults {
    std::size_t pieceSize = 0; // >0: send every frame, logger's or module's, in pieces of this many bytes...
    int pieceGapMs = 3; // ...with this gap between them
    bool staleAfterAnswer = false; // leave a stale frame (error bit set) behind each logger answer
    std::size_t shortAnswer = 0; // >0: send only this many bytes of each logger answer
    // Bytes lost, doubled or with a bit wrong, in both directions, each byte
    // with this chance (0: none); each direction has a generator of its own,
    // from the seed.
    double noiseRate = 0;
    std::uint32_t noiseSeed = 1;
};

struct SimOptions {
    LoggerIdentity identity;
    AnswerFaults answers;
    LineFaults line;
    // The radio module behind the pass-through: what its bootloader reports
    // and how it misbehaves.
    ModuleIdentity module;
    ModuleFaults moduleFaults;
    // The module's bootloader kind: 4 (direct transfer at 57600 baud) or 5
    // (Secure DFU at 115200 baud). Kind 5 takes the new firmware identity and
    // the unchanged-identity fault from `module` and `moduleFaults`, its
    // hardware version is `identity.modulePlatform`.
    int moduleKind = 4;
    DfuFaults dfuFaults;
    // Take as long as a real line: 10 bits per byte at the client's baud rate,
    // in both directions.
    bool paced = false;
    // When set, the file is started afresh and every transcript entry is
    // appended to it as a line.
    std::string transcriptPath;
    // The module's flash and the logger's pass-through at power-up; nothing:
    // the old firmware, and no flash kept. Its kind must be moduleKind.
    std::optional<FlashState> flash;
    // With `flash`: the state file, written whenever the flash changes, at a
    // cut and at the end.
    std::string flashPath;
    std::optional<CutPoint> cut;
    CutMode cutMode = CutMode::Power;
    // How long one second of the restart wait lasts for the cut at second
    // S, in milliseconds: as long as a second of the client's clock.
    int cutSecondMs = 1000;
    // When set, a symbolic link to the port, made at the start and removed
    // when the line is cut and at the end, as udev's by-id link goes with its
    // converter: a client that opens the port by it never reaches another
    // simulator's pseudo-terminal that got the same number meanwhile.
    std::string link;
};

struct TranscriptEntry {
    enum class Kind { FromClient, ToClient, Note };
    Kind kind;
    int baud; // the client's baud rate at that moment
    // As they crossed the line; a request to the DFU bootloader is its packet
    // without the SLIP framing (its responses are kept as sent).
    std::vector<std::uint8_t> bytes;
    std::string note;
};

// One line of text: "<- 81 00 .. | note" (from the client), "-> .." (to the client), "** note".
std::string formatEntry(const TranscriptEntry& entry);

class LoggerSim {
public:
    explicit LoggerSim(SimOptions options = {});
    ~LoggerSim();
    LoggerSim(const LoggerSim&) = delete;
    LoggerSim& operator=(const LoggerSim&) = delete;

    // The path a client opens as its serial port: a link of this logger's own
    // (see sim_pty.h), gone before the line is.
    const std::string& portPath() const { return pty_.portPath(); }
    // The pseudo-terminal behind it (/dev/pts/N).
    const std::string& devicePath() const { return pty_.devicePath(); }
    std::vector<TranscriptEntry> transcript() const;
    // The 8-byte frames the client sent to the logger, in order.
    std::vector<LoggerFrame> framesFromClient() const;
    // The transfer commands the client sent to the module, in order, whether
    // the module took them or not (frames with a wrong checksum are none).
    std::vector<ModuleCommand> moduleCommands() const;
    // What the module holds of the last image it accepted: the stored bytes a
    // kind-4 module took, the firmware a kind-5 module took; empty while it
    // accepted none.
    std::vector<std::uint8_t> acceptedImage() const;
    // The firmware the module reports now (logger information index 0).
    FirmwareId reportedFirmware() const;
    // The module's bootloader has taken part of a new image and not restarted
    // since: a kind-4 bootloader got a data command, a kind-5 one was asked
    // for a data object in the DFU session still going on. The module then
    // holds no whole firmware.
    bool holdsPartOfImage() const;
    // The line was cut (SimOptions::cut): the simulator answers nothing any more.
    bool lineCut() const { return lineCut_; }
    // What the module's flash holds now; nothing without SimOptions::flash.
    std::optional<FlashState> flash() const;

private:
    // Who has the line: the logger; the kind-4 module, still starting until
    // the client listens at its rate; its bootloader; the kind-5 module's DFU
    // bootloader; nobody, once it went dead.
    enum class Stage { Logger, ModuleStarting, Bootloader, Dfu, Dead };

    void run();
    void greetWhenListening();
    void onBytes(const std::vector<std::uint8_t>& bytes);
    void takeFrames();
    std::size_t completeFrameLength() const;
    void onLoggerFrame(const LoggerFrame& frame);
    void onModuleFrame(const std::vector<std::uint8_t>& frame);
    void enterPassThrough();
    void onDfuBytes(const std::vector<std::uint8_t>& bytes);
    void leaveDfu();
    void restartModule(std::optional<FirmwareId> firmware);
    bool sendAnswer(const LoggerFrame& frame, const LoggerFrame& answer);
    void powerUp();
    FirmwareId firmwareOfNewImage() const;
    void setFlash(FlashState state);
    void storeFlash(FlashState state);
    void followBootloader();
    void followDfu();
    void onDfuRequest(std::vector<std::uint8_t> packet);
    void reachRestartSeconds();
    bool reachReopen(const std::vector<std::uint8_t>& bytes);
    bool cutAt(CutAt at, int number = 0);
    bool cutAtRequest(CutAt at, int number, const std::vector<std::uint8_t>& request);
    bool cutAtAnswer(
        CutAt at, const std::vector<std::uint8_t>& answer, const std::string& note, bool answerFirst, int number = 0);
    void cutLine();
    void removeLink() const;
    void send(const std::vector<std::uint8_t>& bytes, const std::string& note);
    void pace(std::size_t byteCount) const;
    void record(TranscriptEntry entry);
    void addNote(const std::string& text);
    std::vector<std::uint8_t> throughNoise(LineNoise& noise, std::vector<std::uint8_t> bytes, const char* direction);

    SimOptions options_;
    SimPty pty_;
    LoggerSide logger_;
    std::unique_ptr<BootloaderSide> bootloader_;
    std::unique_ptr<DfuTarget> dfu_;
    Stage stage_ = Stage::Logger;
    std::vector<std::uint8_t> pending_;
    bool lineOpen_ = false;
    mutable std::mutex mutex_; // guards what the accessors read
    std::vector<TranscriptEntry> transcript_;
    std::vector<LoggerFrame> loggerFrames_;
    std::vector<ModuleCommand> moduleCommands_;
    std::vector<std::uint8_t> acceptedImage_;
    FirmwareId reportedFirmware_;
    bool partOfImage_ = false;
    LineNoise noiseFromClient_;
    LineNoise noiseToClient_;
    std::optional<FlashState> flash_;
    Cutter cutter_;
    std::atomic<bool> lineCut_{false};
    // From the module's restart with a new image to the client's first byte at 9600 baud.
    std::optional<std::chrono::steady_clock::time_point> restartedAt_;
    int restartSecondsReached_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zel::sim
