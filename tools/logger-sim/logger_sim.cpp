/*
 * Plays the logger and its radio module on a pseudo terminal, from a thread that lives as long as
 * the object. That thread reads bytes, passes them through noise and pacing, and hands them to the
 * logger, the bootloader or the DFU target, depending on stage_. An answered command 2 moves the
 * line to the module, and restartModule brings it back. What callers can query is written and
 * copied out under mutex_. The client's current baud rate takes part in most decisions, because a
 * wrong rate makes a receiver deaf.
 */
#include "tools/logger-sim/logger_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "link/crc8.h"

namespace zel::sim {
namespace {

constexpr int kPollMs = 5;
constexpr int kLoggerBaud = 9600;
constexpr int kModuleBaud = 57600;
constexpr int kDfuModuleKind = 5;
constexpr std::size_t kLoggerFrameSize = 8;
// Logger and module drop a half-received frame when the line stays quiet this
// long, which is how they find the start of the next frame again.
constexpr auto kFrameGap = std::chrono::milliseconds(50);
// How long the module's bootloader takes to greet once the client listens at
// its rate: a client that purges its port right after opening it loses nothing.
constexpr auto kGreetingDelay = std::chrono::milliseconds(50);

LoggerFrame staleFrame()
{
    // A frame with a correct checksum and the error bit: taken for an answer,
    // it would fail the job, so a client that does not purge shows at once.
    LoggerFrame frame{0x3F, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0};
    frame[7] = calcCRC8(frame.data(), 7);
    return frame;
}

// Each byte takes two digits, a space and the terminating zero, hence the buffer of 4. The
// trailing space stays, and formatEntry puts its bar right after it.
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
    // A note prints its text alone, even when the entry carries bytes, as a dropped incomplete
    // frame does.
    case TranscriptEntry::Kind::Note:
        break;
    }
    return "** " + entry.note;
}

// The other initialisers read options_, since the parameter has been moved from, so options_ must
// be declared before the members that use it. The noise seeds differ so that the two directions do
// not suffer the same random sequence.
LoggerSim::LoggerSim(SimOptions options)
    : options_(std::move(options))
    , logger_(options_.identity, options_.answers)
    , reportedFirmware_{options_.identity.firmwareClass, options_.identity.firmwareVersion}
    , noiseFromClient_(options_.line.noiseRate, options_.line.noiseSeed)
    , noiseToClient_(options_.line.noiseRate, options_.line.noiseSeed ^ 0x5A5A5A5AU)
{
    // Empties a file left by an earlier run, because record only appends.
    if (!options_.transcriptPath.empty())
        std::ofstream(options_.transcriptPath, std::ios::trunc);
    // Started last, when all members exist, as run uses them at once.
    thread_ = std::thread([this] { run(); });
}

LoggerSim::~LoggerSim()
{
    // The flag must be set before the join, or run would never end. The join waits for the current
    // turn of the loop, including its sleeps.
    stop_ = true;
    thread_.join();
}

std::vector<TranscriptEntry> LoggerSim::transcript() const
{
    // The copy is made under the lock, so the caller gets a consistent snapshot while the thread
    // goes on recording.
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::vector<LoggerFrame> LoggerSim::framesFromClient() const
{
    std::lock_guard lock(mutex_);
    return loggerFrames_;
}

std::vector<ModuleCommand> LoggerSim::moduleCommands() const
{
    std::lock_guard lock(mutex_);
    return moduleCommands_;
}

std::vector<std::uint8_t> LoggerSim::acceptedImage() const
{
    std::lock_guard lock(mutex_);
    return acceptedImage_;
}

FirmwareId LoggerSim::reportedFirmware() const
{
    std::lock_guard lock(mutex_);
    return reportedFirmware_;
}

bool LoggerSim::holdsPartOfImage() const
{
    std::lock_guard lock(mutex_);
    return partOfImage_;
}

void LoggerSim::run()
{
    auto lastByte = std::chrono::steady_clock::now();
    auto lastStatus = lastByte;
    while (!stop_) {
        std::vector<std::uint8_t> bytes;
        const auto wait = pty_.read(bytes, kPollMs);
        // A closed port drops a half-received frame but keeps stage_, so a client may close the
        // port and reopen it at the module's rate during a pass-through. lineOpen_ limits the note
        // to one for each closing.
        if (wait == SimPty::Wait::Closed) {
            if (lineOpen_)
                record({TranscriptEntry::Kind::Note, 0, {}, "port closed by the client"});
            lineOpen_ = false;
            pending_.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        lineOpen_ = true;
        // Done on quiet turns too: the module greets once the client's rate fits, without waiting
        // for a byte from it.
        if (stage_ == Stage::ModuleStarting)
            greetWhenListening();
        if (stage_ == Stage::Bootloader && bootloader_->stage() == BootloaderSide::Stage::StatusOnly
            && std::chrono::steady_clock::now() - lastStatus >= std::chrono::milliseconds(kStatusIntervalMs)) {
            const ModuleFrame status = bootloader_->statusFrame();
            send(status.bytes, status.note);
            lastStatus = std::chrono::steady_clock::now();
        }
        if (wait != SimPty::Wait::Data)
            continue;
        // Noise is applied before the bytes are split into frames, so a lost or doubled byte
        // shifts the frame boundaries as on a real line. If nothing is left, the turn ends as if
        // the line had been quiet.
        bytes = throughNoise(noiseFromClient_, std::move(bytes), "from");
        if (bytes.empty())
            continue;
        // Must precede onBytes, so that the very bytes that end the DFU session already reach the
        // logger as a frame.
        if (pty_.clientBaud() == kLoggerBaud)
            leaveDfu();
        // Without this, 5 stray bytes followed by a pause would join the first 3 bytes of the next
        // frame and spoil every frame after it.
        if (!pending_.empty() && std::chrono::steady_clock::now() - lastByte > kFrameGap) {
            record({TranscriptEntry::Kind::Note, pty_.clientBaud(), pending_, "incomplete frame dropped"});
            pending_.clear();
        }
        // The time stamp is taken after the pacing sleep, so simulated transmission time does not
        // count as a gap.
        pace(bytes.size());
        lastByte = std::chrono::steady_clock::now();
        onBytes(bytes);
    }
}

void LoggerSim::greetWhenListening()
{
    // Called on each turn until the client has switched; until then the module stays in
    // ModuleStarting and no bootloader exists.
    if (pty_.clientBaud() != kModuleBaud)
        return;
    std::this_thread::sleep_for(kGreetingDelay);
    bootloader_ = std::make_unique<BootloaderSide>(options_.module, options_.moduleFaults);
    stage_ = Stage::Bootloader;
    const auto por = bootloader_->por();
    if (por.empty())
        addNote("the module sends no POR");
    for (const auto& frame : por)
        send(frame.bytes, frame.note);
}

void LoggerSim::onBytes(const std::vector<std::uint8_t>& bytes)
{
    // DFU bytes bypass pending_, because the target finds its packets with its own SLIP decoder.
    if (stage_ == Stage::Dfu) {
        onDfuBytes(bytes);
        return;
    }
    const int baud = pty_.clientBaud();
    if (stage_ == Stage::Dead || stage_ == Stage::ModuleStarting) {
        record({TranscriptEntry::Kind::FromClient, baud, bytes,
            stage_ == Stage::Dead ? "the line is dead, ignored" : "the module is not listening yet, ignored"});
        return;
    }
    if (stage_ == Stage::Bootloader && baud != kModuleBaud) {
        // At another rate the module receives only garbage.
        record({TranscriptEntry::Kind::FromClient, baud, bytes, "wrong baud rate for the module, ignored"});
        return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    takeFrames();
}

// Hands each complete frame in pending_ to whoever has the line.
void LoggerSim::takeFrames()
{
    // The length is asked for anew each time, since handling a frame can change stage_ and clear
    // pending_. For the same reason the frame is copied out and erased before it is handled. For
    // the logger, 19 bytes make two frames and leave 3 waiting.
    while (const std::size_t length = completeFrameLength()) {
        std::vector<std::uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        if (stage_ == Stage::Bootloader) {
            onModuleFrame(frame);
        } else {
            LoggerFrame loggerFrame{};
            std::copy(frame.begin(), frame.end(), loggerFrame.begin());
            onLoggerFrame(loggerFrame);
        }
    }
}

// The length of the complete frame at the start of pending_ for whoever has
// the line; 0 while there is none.
std::size_t LoggerSim::completeFrameLength() const
{
    if (stage_ == Stage::Bootloader)
        return moduleFrameLength(pending_);
    if (stage_ == Stage::Logger && pending_.size() >= kLoggerFrameSize)
        return kLoggerFrameSize;
    return 0;
}

void LoggerSim::onLoggerFrame(const LoggerFrame& frame)
{
    const int baud = pty_.clientBaud();
    std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
    {
        // The frame is kept whatever its baud rate or checksum. The lock ends with this block
        // because record locks the same mutex.
        std::lock_guard lock(mutex_);
        loggerFrames_.push_back(frame);
    }
    if (baud != kLoggerBaud) {
        // At another rate a real logger receives only garbage.
        record({TranscriptEntry::Kind::FromClient, baud, bytes, "wrong baud rate, ignored"});
        return;
    }
    std::string what;
    const auto answer = logger_.onFrame(frame, what);
    record({TranscriptEntry::Kind::FromClient, baud, std::move(bytes), what});
    // The answer leaves before the line changes hands, so the client gets the confirmation of
    // command 2 from the logger.
    if (answer)
        sendAnswer(*answer);
    if (logger_.passThrough())
        enterPassThrough();
}

void LoggerSim::enterPassThrough()
{
    // Bytes that came in behind command 2 were framed for the logger and mean nothing to the
    // module.
    pending_.clear();
    // Each pass-through starts with a fresh target or bootloader. The DFU target listens at once,
    // whereas the other kind first waits for the client's rate.
    if (options_.moduleKind != kDfuModuleKind) {
        stage_ = Stage::ModuleStarting;
        addNote("pass-through: the line belongs to the module");
        return;
    }
    stage_ = Stage::Dfu;
    dfu_ = std::make_unique<DfuTarget>(options_.identity.modulePlatform, options_.dfuFaults);
    addNote("pass-through: the line belongs to the module's DFU bootloader");
}

void LoggerSim::onDfuBytes(const std::vector<std::uint8_t>& bytes)
{
    const int baud = pty_.clientBaud();
    if (baud != dfu::kDfuBaud) {
        // At another rate the module receives only garbage.
        record({TranscriptEntry::Kind::FromClient, baud, bytes, "wrong baud rate for the DFU bootloader, ignored"});
        return;
    }
    for (auto& exchange : dfu_->onBytes(bytes)) {
        record({TranscriptEntry::Kind::FromClient, baud, std::move(exchange.request), exchange.note});
        if (!exchange.verdict.empty())
            addNote(exchange.verdict);
        // Writes mostly get no answer; they cost no busy time either.
        if (exchange.response.empty())
            continue;
        // The bootloader is busy with its flash before it answers, and takes
        // nothing from the line meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(exchange.answerAfterMs));
        send(exchange.response, exchange.responseNote);
    }
    {
        // Once set, the flag stays until restartModule clears it, so this has to come before the
        // restart below.
        std::lock_guard lock(mutex_);
        partOfImage_ = partOfImage_ || dfu_->dataBegun();
    }
    // Checked after the loop, when the response to the last execute has been sent; the restart
    // destroys dfu_.
    if (dfu_->accepted())
        restartModule(firmwareAfterUpdate(options_.module, options_.moduleFaults));
}

// Ends a DFU session without an accepted firmware when bytes arrive at the
// logger's rate after a client talked to the bootloader: the updater is back
// for its check after the tool and its settle wait.
void LoggerSim::leaveDfu()
{
    // Before any request has arrived, bytes at the logger's rate may come from a client that has
    // not switched yet, so the session stays open.
    if (stage_ != Stage::Dfu || !dfu_->heardFrom())
        return;
    addNote("back at the logger's rate: the DFU bootloader gave up, the module starts its old firmware");
    restartModule(std::nullopt);
}

void LoggerSim::onModuleFrame(const std::vector<std::uint8_t>& frame)
{
    const ModuleReply reply = bootloader_->onFrame(frame);
    record({TranscriptEntry::Kind::FromClient, kModuleBaud, frame, reply.note});
    if (reply.command) {
        std::lock_guard lock(mutex_);
        moduleCommands_.push_back(*reply.command);
        // A data command alone marks the image as begun, whatever the reply says.
        partOfImage_ = partOfImage_ || reply.command->code == kDataCommand;
    }
    for (const auto& answer : reply.frames)
        send(answer.bytes, answer.note);
    // Acted on only after the replies are sent, because restartModule destroys bootloader_. The
    // firmware identity is passed by value and so outlives it.
    if (bootloader_->stage() == BootloaderSide::Stage::Restarted)
        restartModule(bootloader_->reportedFirmware());
    else if (bootloader_->stage() == BootloaderSide::Stage::LineDropped)
        stage_ = Stage::Dead;
}

void LoggerSim::restartModule(std::optional<FirmwareId> firmware)
{
    if (firmware)
        logger_.setFirmware(firmware->firmwareClass, firmware->version);
    {
        std::lock_guard lock(mutex_);
        if (firmware)
            reportedFirmware_ = *firmware;
        // The image is copied before the resets below destroy its owner. A DFU session that ended
        // without acceptance leaves the earlier image in place.
        if (bootloader_ || (dfu_ && dfu_->accepted()))
            acceptedImage_ = bootloader_ ? bootloader_->acceptedImage() : dfu_->firmware();
        partOfImage_ = false;
    }
    // If the flag stayed set, the next logger frame would start another pass-through, whatever its
    // command.
    logger_.endPassThrough();
    bootloader_.reset();
    dfu_.reset();
    stage_ = Stage::Logger;
    pending_.clear();
    addNote("module restarted: the logger has the line again");
}

void LoggerSim::sendAnswer(const LoggerFrame& answer)
{
    const auto& line = options_.line;
    std::vector<std::uint8_t> bytes(answer.begin(), answer.end());
    // A limit of 5 sends 5 of the 8 bytes; 0, or 8 and more, leaves the answer whole. The stale
    // frame is added after the cut, so both switches together give 13 bytes.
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
    // The transcript shows the bytes as they were meant, before noise; a note about strikes
    // follows this entry.
    record({TranscriptEntry::Kind::ToClient, pty_.clientBaud(), bytes, note});
    const std::vector<std::uint8_t> sent = throughNoise(noiseToClient_, bytes, "to");
    // Without a piece size everything goes in one write. Pieces of 3 split 8 bytes into 3, 3 and
    // 2, with the gap before the second and the third. If noise has swallowed everything, the step
    // is 0 but the loop never runs.
    const std::size_t piece = options_.line.pieceSize > 0 ? options_.line.pieceSize : sent.size();
    for (std::size_t at = 0; at < sent.size(); at += piece) {
        const std::size_t count = std::min(piece, sent.size() - at);
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.line.pieceGapMs));
        pace(count);
        pty_.write(sent.data() + at, count);
    }
}

// The bytes as the line delivers them; what the noise did goes into the
// transcript.
std::vector<std::uint8_t> LoggerSim::throughNoise(
    LineNoise& noise, std::vector<std::uint8_t> bytes, const char* direction)
{
    if (options_.line.noiseRate <= 0)
        return bytes;
    // struck() counts over the whole life of the noise, so the difference is what this call added.
    const std::uint64_t before = noise.struck();
    bytes = noise.carry(bytes);
    if (const std::uint64_t struck = noise.struck() - before; struck > 0)
        addNote("line noise struck " + std::to_string(struck) + " byte(s) on the way " + direction + " the client");
    return bytes;
}

void LoggerSim::pace(std::size_t byteCount) const
{
    const int baud = pty_.clientBaud();
    if (!options_.paced || baud <= 0)
        return;
    // Ten bits for each byte, with start and stop bit: 8 bytes at 9600 baud take 8333
    // microseconds. The test above also keeps a rate of 0 out of the division.
    std::this_thread::sleep_for(std::chrono::microseconds(byteCount * 10 * 1000000 / static_cast<unsigned>(baud)));
}

void LoggerSim::record(TranscriptEntry entry)
{
    // The file is opened and closed for each entry, so its lines are there to read while the
    // simulator runs. The entry is formatted before it is moved into transcript_, and callers must
    // not hold mutex_, which is taken below.
    if (!options_.transcriptPath.empty()) {
        std::ofstream file(options_.transcriptPath, std::ios::app);
        file << formatEntry(entry) << '\n';
    }
    std::lock_guard lock(mutex_);
    transcript_.push_back(std::move(entry));
}

void LoggerSim::addNote(const std::string& text)
{
    record({TranscriptEntry::Kind::Note, pty_.clientBaud(), {}, text});
}

} // namespace zel::sim
