#include "tools/logger-sim/logger_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
// How long a cut waits for the client to read what crossed the line before
// it: a client waiting for it reads it the moment it runs, so only one that
// reads nothing any more loses it.
constexpr int kCutReadLimitMs = 2000;

LoggerFrame staleFrame()
{
    // A frame with a correct checksum and the error bit: taken for an answer,
    // it would fail the job, so a client that does not purge shows at once.
    LoggerFrame frame{0x3F, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0};
    frame[7] = calcCRC8(frame.data(), 7);
    return frame;
}

// The step an answer of the logger is at: the answer to command 1, to 3 with
// information index 0 to 2, or to 2; nothing for any other.
std::optional<CutAt> loggerCutStep(const LoggerFrame& frame)
{
    switch (frame[0] & 0x7FU) {
    case 1:
        return CutAt::Command1;
    case 2:
        return CutAt::Command2;
    case 3:
        if (frame[2] <= 2)
            return static_cast<CutAt>(static_cast<std::size_t>(CutAt::Command3Index0) + frame[2]);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The step an answer of the kind-4 module is at: that of its transfer command.
std::optional<CutAt> moduleCutStep(std::uint8_t code)
{
    switch (code) {
    case kBeginCommand:
        return CutAt::Begin;
    case kDataCommand:
        return CutAt::Data;
    case kEndCommand:
        return CutAt::End;
    default:
        return std::nullopt;
    }
}

struct DfuCuts {
    CutAt before;
    CutAt after;
};

// The steps before and after a request of a DFU transfer.
std::optional<DfuCuts> dfuCutSteps(const DfuTarget::Step& step)
{
    const bool data = step.type == dfu::ObjectType::Data;
    switch (step.op) {
    case dfu::Op::Create:
        return data ? DfuCuts{CutAt::BeforeCreateData, CutAt::AfterCreateData}
                    : DfuCuts{CutAt::BeforeCreateCommand, CutAt::AfterCreateCommand};
    case dfu::Op::Write:
        return data ? DfuCuts{CutAt::BeforeWriteData, CutAt::AfterWriteData}
                    : DfuCuts{CutAt::BeforeWriteCommand, CutAt::AfterWriteCommand};
    case dfu::Op::CrcGet:
        return data ? DfuCuts{CutAt::BeforeCrcData, CutAt::AfterCrcData}
                    : DfuCuts{CutAt::BeforeCrcCommand, CutAt::AfterCrcCommand};
    case dfu::Op::Execute:
        return data ? DfuCuts{CutAt::BeforeExecuteData, CutAt::AfterExecuteData}
                    : DfuCuts{CutAt::BeforeExecuteCommand, CutAt::AfterExecuteCommand};
    default:
        return std::nullopt;
    }
}

std::vector<std::uint8_t> joined(const std::vector<ModuleFrame>& frames)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& frame : frames)
        bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.end());
    return bytes;
}

const char* holdsText(FlashState::Holds holds)
{
    switch (holds) {
    case FlashState::Holds::Part:
        return "part of an image, no valid application";
    case FlashState::Holds::Whole:
        return "the whole new image";
    case FlashState::Holds::Untouched:
        break;
    }
    return "its old firmware";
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

LoggerSim::LoggerSim(SimOptions options)
    : options_(std::move(options))
    , pty_(options_.cut.has_value())
    , logger_(options_.identity, options_.answers)
    , reportedFirmware_{options_.identity.firmwareClass, options_.identity.firmwareVersion}
    , noiseFromClient_(options_.line.noiseRate, options_.line.noiseSeed)
    , noiseToClient_(options_.line.noiseRate, options_.line.noiseSeed ^ 0x5A5A5A5AU)
    , flash_(options_.flash)
    , cutter_(options_.cut)
{
    if (!options_.transcriptPath.empty())
        std::ofstream(options_.transcriptPath, std::ios::trunc);
    if (!options_.link.empty()) {
        std::filesystem::remove(options_.link);
        std::filesystem::create_symlink(portPath(), options_.link);
    }
    powerUp();
    thread_ = std::thread([this] { run(); });
}

LoggerSim::~LoggerSim()
{
    stop_ = true;
    thread_.join();
    if (flash_)
        storeFlash(*flash_);
    removeLink();
}

void LoggerSim::removeLink() const
{
    std::error_code ignored;
    if (!options_.link.empty())
        std::filesystem::remove(options_.link, ignored);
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

std::optional<FlashState> LoggerSim::flash() const
{
    std::lock_guard lock(mutex_);
    return flash_;
}

// The module starts what its flash holds; a logger left passing the line
// through gives it straight to the module.
void LoggerSim::powerUp()
{
    if (!flash_)
        return;
    if (flash_->holds == FlashState::Holds::Part)
        reportedFirmware_ = kNoApplication;
    else if (flash_->holds == FlashState::Holds::Whole)
        reportedFirmware_ = flash_->reports;
    logger_.setFirmware(reportedFirmware_.firmwareClass, reportedFirmware_.version);
    partOfImage_ = flash_->holds == FlashState::Holds::Part;
    addNote(std::string("power-up: the module's flash holds ") + holdsText(flash_->holds));
    if (flash_->holds == FlashState::Holds::Whole && !flash_->ran) {
        FlashState ran = *flash_;
        ran.ran = true;
        storeFlash(ran);
    }
    if (flash_->passThrough) {
        addNote("power-up: the logger is still passing the line through");
        enterPassThrough();
    }
}

// What the module reports once it runs a new image it accepted.
FirmwareId LoggerSim::firmwareOfNewImage() const
{
    return firmwareAfterUpdate(options_.module, options_.moduleFaults)
        .value_or(FirmwareId{options_.identity.firmwareClass, options_.identity.firmwareVersion});
}

// What the module's flash holds after a step; whether the logger is left
// passing through stays as it is.
void LoggerSim::setFlash(FlashState state)
{
    state.passThrough = flash_->passThrough;
    if (state != *flash_)
        storeFlash(std::move(state));
}

// Keeps the state, and writes it to the state file.
void LoggerSim::storeFlash(FlashState state)
{
    {
        std::lock_guard lock(mutex_);
        flash_ = state;
    }
    std::string why;
    if (!options_.flashPath.empty() && !saveFlashState(options_.flashPath, state, why))
        addNote("flash file not written: " + why);
}

// After a frame to the kind-4 bootloader: a data command wrote part of the
// image to the flash, an accepted end made it whole.
void LoggerSim::followBootloader()
{
    if (!flash_)
        return;
    if (bootloader_->stage() == BootloaderSide::Stage::Restarted) {
        setFlash(wholeImage(4, bootloader_->acceptedImage(), firmwareOfNewImage()));
        return;
    }
    const auto progress = bootloader_->progress();
    if (!progress || progress->storedBytes == 0)
        return;
    setFlash({.kind = 4,
        .holds = FlashState::Holds::Part,
        .imageSize = progress->imageSize,
        .storedSize = progress->storedSize,
        .storedBytes = progress->storedBytes});
}

// After a create or execute of the DFU bootloader: a data object begun means
// part of an image in the flash, each executed one is verified there, and an
// accepted firmware is whole.
void LoggerSim::followDfu()
{
    if (!flash_)
        return;
    if (dfu_->accepted())
        setFlash(wholeImage(5, dfu_->firmware(), firmwareOfNewImage()));
    else if (dfu_->dataBegun())
        setFlash({.kind = 5,
            .holds = FlashState::Holds::Part,
            .initPacket = dfu_->executedInitPacket(),
            .verified = dfu_->verifiedFirmware()});
}

void LoggerSim::run()
{
    auto lastByte = std::chrono::steady_clock::now();
    auto lastStatus = lastByte;
    while (!stop_ && !lineCut_) {
        std::vector<std::uint8_t> bytes;
        const auto wait = pty_.read(bytes, kPollMs);
        // The client may hold the port closed while it waits for the restart.
        reachRestartSeconds();
        if (lineCut_)
            break;
        if (wait == SimPty::Wait::Closed) {
            if (lineOpen_)
                record({TranscriptEntry::Kind::Note, 0, {}, "port closed by the client"});
            lineOpen_ = false;
            pending_.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        lineOpen_ = true;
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
        bytes = throughNoise(noiseFromClient_, std::move(bytes), "from");
        if (bytes.empty() || lineCut_)
            continue;
        if (pty_.clientBaud() == kLoggerBaud && reachReopen(bytes))
            continue;
        if (pty_.clientBaud() == kLoggerBaud)
            leaveDfu();
        if (!pending_.empty() && std::chrono::steady_clock::now() - lastByte > kFrameGap) {
            record({TranscriptEntry::Kind::Note, pty_.clientBaud(), pending_, "incomplete frame dropped"});
            pending_.clear();
        }
        pace(bytes.size());
        lastByte = std::chrono::steady_clock::now();
        onBytes(bytes);
    }
}

void LoggerSim::greetWhenListening()
{
    if (pty_.clientBaud() != kModuleBaud)
        return;
    std::this_thread::sleep_for(kGreetingDelay);
    bootloader_ = std::make_unique<BootloaderSide>(options_.module, options_.moduleFaults);
    stage_ = Stage::Bootloader;
    const auto por = bootloader_->por();
    if (cutAtAnswer(CutAt::Por, joined(por), "POR", false))
        return;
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
    if (answer && sendAnswer(frame, *answer))
        return;
    if (logger_.passThrough()) {
        enterPassThrough();
        cutAt(CutAt::PassThrough);
    }
}

void LoggerSim::enterPassThrough()
{
    pending_.clear();
    if (options_.moduleKind != kDfuModuleKind) {
        stage_ = Stage::ModuleStarting;
        addNote("pass-through: the line belongs to the module");
        return;
    }
    stage_ = Stage::Dfu;
    dfu_ = std::make_unique<DfuTarget>(options_.identity.modulePlatform, options_.dfuFaults);
    addNote("pass-through: the line belongs to the module's DFU bootloader");
    if (flash_ && flash_->holds == FlashState::Holds::Part) {
        dfu_->restore(flash_->initPacket, flash_->verified);
        addNote("the DFU bootloader resumes from its flash: " + std::to_string(flash_->verified.size())
            + " verified firmware bytes");
    }
}

void LoggerSim::onDfuBytes(const std::vector<std::uint8_t>& bytes)
{
    const int baud = pty_.clientBaud();
    if (baud != dfu::kDfuBaud) {
        // At another rate the module receives only garbage.
        record({TranscriptEntry::Kind::FromClient, baud, bytes, "wrong baud rate for the DFU bootloader, ignored"});
        return;
    }
    for (auto& packet : dfu_->requests(bytes)) {
        onDfuRequest(std::move(packet));
        if (lineCut_)
            return;
    }
    {
        std::lock_guard lock(mutex_);
        partOfImage_ = partOfImage_ || dfu_->dataBegun();
    }
    if (dfu_->accepted())
        restartModule(firmwareAfterUpdate(options_.module, options_.moduleFaults));
}

// One request to the DFU bootloader, with the cuts before and after it.
void LoggerSim::onDfuRequest(std::vector<std::uint8_t> packet)
{
    const auto step = dfu_->stepOf(packet);
    const auto cuts = step ? dfuCutSteps(*step) : std::nullopt;
    if (cuts && cutAtRequest(cuts->before, step->number, packet))
        return;
    auto exchange = dfu_->onRequest(std::move(packet));
    record({TranscriptEntry::Kind::FromClient, dfu::kDfuBaud, std::move(exchange.request), exchange.note});
    if (!exchange.verdict.empty())
        addNote(exchange.verdict);
    if (step && (step->op == dfu::Op::Create || step->op == dfu::Op::Execute))
        followDfu();
    // The bootloader is busy with its flash before it answers, and takes
    // nothing from the line meanwhile.
    if (!exchange.response.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(exchange.answerAfterMs));
    if (cuts && cutAtAnswer(cuts->after, exchange.response, exchange.responseNote, true, step->number))
        return;
    if (!exchange.response.empty())
        send(exchange.response, exchange.responseNote);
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
    const bool awaitingAck = bootloader_->stage() == BootloaderSide::Stage::AwaitingAck;
    const ModuleReply reply = bootloader_->onFrame(frame);
    record({TranscriptEntry::Kind::FromClient, kModuleBaud, frame, reply.note});
    if (reply.command) {
        std::lock_guard lock(mutex_);
        moduleCommands_.push_back(*reply.command);
        partOfImage_ = partOfImage_ || reply.command->code == kDataCommand;
    }
    followBootloader();
    if (awaitingAck && bootloader_->stage() == BootloaderSide::Stage::Commands && cutAt(CutAt::PorAck))
        return;
    const auto step = reply.command ? moduleCutStep(reply.command->code) : std::nullopt;
    const std::string answerNote = reply.frames.empty() ? "answer" : reply.frames.back().note;
    if (step && cutAtAnswer(*step, joined(reply.frames), answerNote, false))
        return;
    for (const auto& answer : reply.frames)
        send(answer.bytes, answer.note);
    if (reply.command && reply.command->code == kEndCommand && cutAt(CutAt::EndAnswer))
        return;
    if (bootloader_->stage() == BootloaderSide::Stage::Restarted)
        restartModule(bootloader_->reportedFirmware());
    else if (bootloader_->stage() == BootloaderSide::Stage::LineDropped)
        stage_ = Stage::Dead;
}

void LoggerSim::restartModule(std::optional<FirmwareId> firmware)
{
    const bool newImage = bootloader_ || (dfu_ && dfu_->accepted());
    // A module that gave up with part of an image in its flash has no valid
    // application to start.
    if (!newImage && flash_ && flash_->holds == FlashState::Holds::Part)
        firmware = kNoApplication;
    if (flash_) {
        FlashState state = *flash_;
        state.passThrough = false;
        state.ran = state.ran || (newImage && state.holds == FlashState::Holds::Whole);
        storeFlash(state);
    }
    if (newImage) {
        restartedAt_ = std::chrono::steady_clock::now();
        restartSecondsReached_ = -1;
    }
    if (firmware)
        logger_.setFirmware(firmware->firmwareClass, firmware->version);
    {
        std::lock_guard lock(mutex_);
        if (firmware)
            reportedFirmware_ = *firmware;
        if (bootloader_ || (dfu_ && dfu_->accepted()))
            acceptedImage_ = bootloader_ ? bootloader_->acceptedImage() : dfu_->firmware();
        partOfImage_ = false;
    }
    logger_.endPassThrough();
    bootloader_.reset();
    dfu_.reset();
    stage_ = Stage::Logger;
    pending_.clear();
    addNote("module restarted: the logger has the line again");
}

// Sends the logger's answer to `frame`; true when the line was cut instead.
bool LoggerSim::sendAnswer(const LoggerFrame& frame, const LoggerFrame& answer)
{
    const auto& line = options_.line;
    std::vector<std::uint8_t> bytes(answer.begin(), answer.end());
    if (line.shortAnswer > 0 && line.shortAnswer < bytes.size())
        bytes.resize(line.shortAnswer);
    if (line.staleAfterAnswer) {
        const LoggerFrame stale = staleFrame();
        bytes.insert(bytes.end(), stale.begin(), stale.end());
    }
    const auto step = loggerCutStep(frame);
    if (step && cutAtAnswer(*step, bytes, "answer", false))
        return true;
    send(bytes, "answer");
    return false;
}

// Each second of the wait after the module restarted with a new image, up to
// the client's first byte at the logger's rate.
void LoggerSim::reachRestartSeconds()
{
    if (!restartedAt_)
        return;
    const auto waited = std::chrono::steady_clock::now() - *restartedAt_;
    const int seconds = static_cast<int>(waited / std::chrono::milliseconds(options_.cutSecondMs));
    while (restartSecondsReached_ < seconds) {
        if (cutAt(CutAt::Restart, ++restartSecondsReached_))
            return;
    }
}

// The client's first bytes at the logger's rate after the restart end its
// wait: the updater reopening the port for its check. True when the line
// was cut there, before the logger took them.
bool LoggerSim::reachReopen(const std::vector<std::uint8_t>& bytes)
{
    if (!restartedAt_)
        return false;
    restartedAt_.reset();
    return cutAtRequest(CutAt::Reopen, 0, bytes);
}

// Cuts the line when the step is the cut point; true when it did.
bool LoggerSim::cutAt(CutAt at, int number)
{
    if (!cutter_.reach(at, number).cut)
        return false;
    cutLine();
    return true;
}

// The same before a request is taken: the transcript shows the request.
bool LoggerSim::cutAtRequest(CutAt at, int number, const std::vector<std::uint8_t>& request)
{
    if (!cutter_.reach(at, number).cut)
        return false;
    record({TranscriptEntry::Kind::FromClient, pty_.clientBaud(), request, "not taken: the line is cut"});
    cutLine();
    return true;
}

// The same at an answer: when the step is the cut point, the answer goes out
// whole first (`answerFirst`), or not at all, or torn after as many bytes as
// the point says; true when the line was cut.
bool LoggerSim::cutAtAnswer(
    CutAt at, const std::vector<std::uint8_t>& answer, const std::string& note, bool answerFirst, int number)
{
    const Cutter::Action action = cutter_.reach(at, number);
    if (!action.cut)
        return false;
    const std::size_t out = std::min(answer.size(), action.tornAfter.value_or(answerFirst ? answer.size() : 0));
    if (out > 0) {
        const std::vector<std::uint8_t> part(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(out));
        send(part, out < answer.size() ? note + ", torn after " + std::to_string(out) + " bytes" : note);
    }
    cutLine();
    return true;
}

// The line goes: the logger's power lost, or the cable pulled with the logger
// left as it is. The flash state says which, the client sees a hang-up. What
// crossed the line before is the client's: the hang-up of the pseudo-terminal
// would discard what it has not read yet, so the line goes once it read it.
void LoggerSim::cutLine()
{
    if (!pty_.waitUntilRead(kCutReadLimitMs))
        addNote("the client did not read what was sent before the cut");
    const bool cable = options_.cutMode == CutMode::Cable;
    const bool passingThrough = cable && stage_ != Stage::Logger;
    std::string what = cable ? "the cable pulled" : "the logger's power lost";
    if (passingThrough)
        what += ", the logger left passing through";
    addNote("line cut at " + cutPointText(*options_.cut) + ": " + what);
    if (flash_) {
        FlashState state = *flash_;
        state.passThrough = passingThrough;
        storeFlash(state);
    }
    // Known as cut before the client can see the hang-up: a client whose run
    // ended on it finds lineCut() true.
    lineCut_ = true;
    removeLink();
    pty_.hangUp();
    stage_ = Stage::Dead;
    pending_.clear();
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
