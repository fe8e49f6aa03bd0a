#pragma once
// The time the line itself needs for a direct transfer to the simulated
// logger's module: 10 bits per byte at the rate the client had set then, for
// every byte that crossed the line from logger command 2 (pass-through) on.
// The reset frames and the identification come before it and are no part of
// the transfer.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "module/module_frames.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel::bench {

// The first byte of logger command 2 as the client sends it.
inline constexpr std::uint8_t kPassThroughFrame = 0x82;

inline bool isEndCommand(const std::vector<std::uint8_t>& frame)
{
    return frame.size() > 3 && isLongFrame(frame[0]) && frame[frameHeaderSize(frame[0])] == sim::kEndCommand;
}

// Up to the end of the transcript, or with `beforeEndCommand` only up to the
// client's end command (what a run does after the last data command's answer
// is left out).
inline double lineBoundSeconds(const std::vector<sim::TranscriptEntry>& transcript, bool beforeEndCommand = false)
{
    using Kind = sim::TranscriptEntry::Kind;
    double seconds = 0;
    bool transferring = false;
    for (const auto& entry : transcript) {
        const bool fromClient = entry.kind == Kind::FromClient && !entry.bytes.empty();
        if (fromClient && entry.bytes[0] == kPassThroughFrame)
            transferring = true;
        if (!transferring || entry.kind == Kind::Note || entry.baud == 0)
            continue;
        if (beforeEndCommand && fromClient && isEndCommand(entry.bytes))
            break;
        seconds += static_cast<double>(entry.bytes.size()) * 10.0 / entry.baud;
    }
    return seconds;
}

// What every run of a bench of loggers must reach of the bound, so that no
// run slows another.
inline constexpr double kRatioTarget = 0.99;

// The bound over the measured transfer time of the run on `port`, printed
// with both and whether it meets `target`.
inline double reportRatio(const std::string& port, double measuredSeconds, double boundSeconds, double target)
{
    const double ratio = boundSeconds / measuredSeconds;
    std::printf("%s: measured %.2f s, line-rate bound %.2f s, ratio %.3f (target >= %.2f) %s\n", port.c_str(),
        measuredSeconds, boundSeconds, ratio, target, ratio >= target ? "met" : "MISSED");
    return ratio;
}

} // namespace zel::bench
