#pragma once
// A simulated logger on a pseudo-terminal, for tests, the demo and the
// benchmark, and for trying the tool without hardware. It runs on a thread of
// its own, answers the logger commands at 9600 baud and checks what a real
// logger checks: the baud rate the client set and each frame's checksum.
// Fault switches make it misbehave the ways a real line does. Every frame that
// crosses the line is kept in a transcript.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/logger-sim/logger_side.h"
#include "tools/logger-sim/sim_pty.h"

namespace zel::sim {

// How the answers travel back over the line.
struct LineFaults {
    std::size_t pieceSize = 0; // >0: send answers in pieces of this many bytes...
    int pieceGapMs = 3; // ...with this gap between them
    bool staleAfterAnswer = false; // leave a stale frame (error bit set) behind each answer
    std::size_t shortAnswer = 0; // >0: send only this many bytes of each answer
};

struct SimOptions {
    LoggerIdentity identity;
    AnswerFaults answers;
    LineFaults line;
    // Take as long as a real line: 10 bits per byte at the client's baud rate,
    // in both directions.
    bool paced = false;
    // When set, the file is started afresh and every transcript entry is
    // appended to it as a line.
    std::string transcriptPath;
};

struct TranscriptEntry {
    enum class Kind { FromClient, ToClient, Note };
    Kind kind;
    int baud; // the client's baud rate at that moment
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

    // The path a client opens as its serial port.
    const std::string& portPath() const { return pty_.slavePath(); }
    std::vector<TranscriptEntry> transcript() const;
    // The frames the client sent, in order.
    std::vector<LoggerFrame> framesFromClient() const;

private:
    void run();
    void onBytes(const std::vector<std::uint8_t>& bytes);
    void onLoggerFrame(const LoggerFrame& frame);
    void sendAnswer(const LoggerFrame& answer);
    void send(const std::vector<std::uint8_t>& bytes, const std::string& note);
    void pace(std::size_t byteCount) const;
    void record(TranscriptEntry entry);

    SimOptions options_;
    SimPty pty_;
    LoggerSide logger_;
    std::vector<std::uint8_t> pending_;
    bool lineOpen_ = false;
    mutable std::mutex transcriptMutex_;
    std::vector<TranscriptEntry> transcript_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zel::sim
