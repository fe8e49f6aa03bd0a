#include "tools/logger-sim/logger_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "link/crc8.h"

namespace zel::sim {
namespace {

constexpr int kPollMs = 5;
// A logger drops a half-received frame when the line stays quiet this long,
// which is how it finds the start of the next frame again.
constexpr auto kFrameGap = std::chrono::milliseconds(50);

LoggerFrame staleFrame()
{
    // A frame with a correct checksum and the error bit: taken for an answer,
    // it would fail the job, so a client that does not purge shows at once.
    LoggerFrame frame{0x3F, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0};
    frame[7] = calcCRC8(frame.data(), 7);
    return frame;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char hex[4];
    for (const auto b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", b);
        text += hex;
    }
    return text;
}

} // namespace

std::string formatEntry(const TranscriptEntry& entry)
{
    switch (entry.kind) {
    case TranscriptEntry::Kind::FromClient:
        return "<- " + hexBytes(entry.bytes) + "| " + entry.note;
    case TranscriptEntry::Kind::ToClient:
        return "-> " + hexBytes(entry.bytes) + "| " + entry.note;
    case TranscriptEntry::Kind::Note:
        break;
    }
    return "** " + entry.note;
}

LoggerSim::LoggerSim(SimOptions options)
    : options_(std::move(options))
    , logger_(options_.identity, options_.answers)
{
    if (!options_.transcriptPath.empty())
        std::ofstream(options_.transcriptPath, std::ios::trunc);
    thread_ = std::thread([this] { run(); });
}

LoggerSim::~LoggerSim()
{
    stop_ = true;
    thread_.join();
}

std::vector<TranscriptEntry> LoggerSim::transcript() const
{
    std::lock_guard lock(transcriptMutex_);
    return transcript_;
}

std::vector<LoggerFrame> LoggerSim::framesFromClient() const
{
    std::vector<LoggerFrame> frames;
    for (const auto& entry : transcript()) {
        if (entry.kind == TranscriptEntry::Kind::FromClient && entry.bytes.size() == 8) {
            LoggerFrame frame{};
            std::copy(entry.bytes.begin(), entry.bytes.end(), frame.begin());
            frames.push_back(frame);
        }
    }
    return frames;
}

void LoggerSim::run()
{
    auto lastByte = std::chrono::steady_clock::now();
    while (!stop_) {
        std::vector<std::uint8_t> bytes;
        const auto wait = pty_.read(bytes, kPollMs);
        if (wait == SimPty::Wait::Closed) {
            if (lineOpen_)
                record({TranscriptEntry::Kind::Note, 0, {}, "port closed by the client"});
            lineOpen_ = false;
            pending_.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        lineOpen_ = true;
        if (wait != SimPty::Wait::Data)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (!pending_.empty() && now - lastByte > kFrameGap) {
            record({TranscriptEntry::Kind::Note, pty_.clientBaud(), pending_, "incomplete frame dropped"});
            pending_.clear();
        }
        lastByte = now;
        pace(bytes.size());
        onBytes(bytes);
    }
}

void LoggerSim::onBytes(const std::vector<std::uint8_t>& bytes)
{
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    while (pending_.size() >= 8) {
        LoggerFrame frame{};
        std::copy_n(pending_.begin(), 8, frame.begin());
        pending_.erase(pending_.begin(), pending_.begin() + 8);
        onLoggerFrame(frame);
    }
}

void LoggerSim::onLoggerFrame(const LoggerFrame& frame)
{
    const int baud = pty_.clientBaud();
    std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
    if (baud != 9600) {
        // At another rate a real logger receives only garbage.
        record({TranscriptEntry::Kind::FromClient, baud, bytes, "wrong baud rate, ignored"});
        return;
    }
    std::string note;
    const auto answer = logger_.onFrame(frame, note);
    record({TranscriptEntry::Kind::FromClient, baud, std::move(bytes), note});
    if (answer)
        sendAnswer(*answer);
}

void LoggerSim::sendAnswer(const LoggerFrame& answer)
{
    const auto& line = options_.line;
    std::vector<std::uint8_t> bytes(answer.begin(), answer.end());
    if (line.shortAnswer > 0 && line.shortAnswer < bytes.size())
        bytes.resize(line.shortAnswer);
    if (line.staleAfterAnswer) {
        const LoggerFrame stale = staleFrame();
        bytes.insert(bytes.end(), stale.begin(), stale.end());
    }
    send(bytes, "answer");
}

void LoggerSim::send(const std::vector<std::uint8_t>& bytes, const std::string& note)
{
    record({TranscriptEntry::Kind::ToClient, pty_.clientBaud(), bytes, note});
    const std::size_t piece = options_.line.pieceSize > 0 ? options_.line.pieceSize : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t count = std::min(piece, bytes.size() - at);
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.line.pieceGapMs));
        pace(count);
        pty_.write(bytes.data() + at, count);
    }
}

void LoggerSim::pace(std::size_t byteCount) const
{
    const int baud = pty_.clientBaud();
    if (!options_.paced || baud <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::microseconds(byteCount * 10 * 1000000 / static_cast<unsigned>(baud)));
}

void LoggerSim::record(TranscriptEntry entry)
{
    if (!options_.transcriptPath.empty()) {
        std::ofstream file(options_.transcriptPath, std::ios::app);
        file << formatEntry(entry) << '\n';
    }
    std::lock_guard lock(transcriptMutex_);
    transcript_.push_back(std::move(entry));
}

} // namespace zel::sim
