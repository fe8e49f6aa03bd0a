#include "module/ke_comm_thread.h"

#include "catalogue/firmware_version.h"
#include "catalogue/image_digest.h"
#include "catalogue/naming_tables.h"
#include "link/adapter_info.h"
#include "link/byte_convert.h"
#include "link/failure_codes.h"
#include "link/logger_answer.h"
#include "link/resolved_port.h"
#include "module/bootloader_kind.h"
#include "module/module_state.h"

namespace zel {
namespace {

// The logger needs a moment after the link was reset before it takes its
// first command; a logger still busy with its own start answers nothing.
constexpr std::uint32_t kStartWaitMs = 2000;
// The module's restart is waited out in steps of a second, so that a Cancel
// takes effect within a second without cutting the module's time short.
constexpr std::uint32_t kSettleStepMs = 1000;
// A logger unplugged during the module's restart and plugged in again is
// given this long after the restart wait to come back (the USB device takes
// about half a second to appear, a technician some seconds to plug it);
// where it is, is looked at this often.
constexpr std::uint32_t kAdapterReturnMs = 10000;
constexpr std::uint32_t kAdapterLookMs = 250;

constexpr std::uint16_t kUpdatableLogger = 26145;
constexpr std::uint16_t kMinimumLoggerVersion = 0x0200;
constexpr std::uint16_t kWlanModule = 26153;
constexpr std::uint16_t kWlanProductionModule = 26155;

// Logger commands and the information indices of command 3.
constexpr std::uint8_t kCmdLoggerIdentity = 1;
constexpr std::uint8_t kCmdModuleInfo = 3;
constexpr std::uint8_t kModule = 0x30;
constexpr std::uint8_t kInfoFirmware = 0;
constexpr std::uint8_t kInfoPlatform = 1;
constexpr std::uint8_t kInfoUpdate = 2;

// Must differ from the file slot, because 0 is a valid choice.
constexpr int kNoImage = -1;
constexpr int kFileSlot = 0;

// Takes both positions because the logger's own values and the module's values arrive in opposite
// byte orders.
std::uint16_t answerWord(const LoggerAnswer& answer, std::size_t highAt, std::size_t lowAt)
{
    return bytesToWord(answer[highAt], answer[lowAt]);
}

} // namespace

// A file header in the request presets the selection to slot 0, which selectImage later reads as
// the sign that only this slot is a candidate. The request's clock is dereferenced here and must
// be set.
TKECommThread::TKECommThread(const UpdateRequest& request, EventSink& window, const std::atomic<bool>& cancelRequested)
    : TCommThread(window, request.port, cancelRequested, *request.clock)
    , FRequest(request)
    , FStore(request.images, request.fileHeader.value_or(TBl3FileHeader{}))
    , FSelectedImage(request.fileHeader ? kFileSlot : kNoImage)
    , FLink(*this)
{
}

void TKECommThread::executeCmd()
{
    clock().sleepMs(kStartWaitMs);
    identifyLogger();
    const ModuleIdentity module = identifyModule();
    reportRunningFirmware();
    selectImage(module);
    if (FRequest.readInfoOnly)
        throw EZel(cEX_INFO_ONLY);
    const EmbeddedImage image = chosenImage();
    if (FRequest.skipCurrent && runsAlready(image.header)) {
        post(cEV_TEXT, 0,
            "The module already runs " + getClassName(image.header.zel_class, image.header.zel_print) + " V"
                + versionText(versionWord(image.header)) + ": it is not programmed again.");
        FAlreadyCurrent = true;
        return;
    }
    post({cEV_UPDATE, FCmd, {}, FChosen});
    if (image.storedSize <= 0 || !image.storedBytes)
        throw EZel(cEX_NO_IMAGE, {},
            "The image chosen is only a header read from a file, with no firmware to program: choose an image "
            "this program carries.");
    const BootloaderKindRow& kind = *findBootloaderKind(image.header.zel_bl);
    FImageAccepted = kind.make(FLink, FRequest)->program(image);
    post(cEV_SETTLE, kind.settleSeconds);
    settle(kind.settleSeconds);
    reopenAfterRestart();
    verify(image.header);
}

WorkerEvent TKECommThread::doneEvent() const
{
    return {cEV_DONE, FCmd, FAlreadyCurrent ? kAlreadyUpToDate : std::string(), FChosen};
}

// The module's firmware, as the identification found it, is the image's.
bool TKECommThread::runsAlready(const TBl3FileHeader& image) const
{
    // A module that reported no firmware leaves FRunning empty and so never counts as current,
    // which means it is programmed even when skipCurrent is set.
    return FRunning && FRunning->firmwareClass == image.zel_class && FRunning->version == versionWord(image);
}

// A job that broke off after the logger was asked to pass the line through
// says what the module holds now, unless its firmware was read back after the
// restart. The logger may still pass the line through: it then answers
// nothing until it is unplugged. Not so once the module took the whole image
// (it restarts, and the logger takes the line back), nor when the logger
// answered again or went away with its adapter.
WorkerEvent TKECommThread::failedEvent(std::int32_t code, std::string reason) const
{
    const bool withModule = FLink.lineWithModule();
    if (withModule && code == cEX_CANCELLED)
        reason = cancelledReason();
    WorkerEvent event = TCommThread::failedEvent(code, std::move(reason));
    if (withModule && !FCheckedAfterRestart) {
        event.text += ' ';
        event.text += moduleStateText(moduleState(FLink.imageBegun(), FImageAccepted));
    }
    if (withModule && !FImageAccepted && !lineGone()) {
        event.text += " The logger may still pass the line through to the module: unplug it and plug it in again "
                      "before the next try.";
        event.lineLeftWithModule = true;
    }
    return event;
}

// Where the update stood when it was cancelled after the pass-through.
std::string TKECommThread::cancelledReason() const
{
    if (FImageAccepted)
        return "The update was cancelled while the module restarted with its new image.";
    if (FLink.imageBegun())
        return "The update was cancelled while the image went to the module.";
    return "The update was cancelled after the logger passed the line to the module, before any of the image "
           "reached it.";
}

void TKECommThread::postIdentity(int code, std::uint16_t value, EventSubject subject)
{
    post({code, value, {}, {}, subject});
}

// For class 26145 (0x6621) the answer holds 0x66 at position 2 and 0x21 at position 3.
void TKECommThread::identifyLogger()
{
    const LoggerAnswer answer = sendCommand(kCmdLoggerIdentity);
    // The logger's own values come high byte first.
    const std::uint16_t loggerClass = answerWord(answer, 2, 3);
    const std::uint16_t version = answerWord(answer, 4, 5);
    // Posted before the checks below, so the window learns what the logger is even when the job is
    // then refused. Being about the logger, these events also clear the port's mark in LeftLines.
    postIdentity(cEV_CLASS, loggerClass, EventSubject::Logger);
    postIdentity(cEV_VERSION, version, EventSubject::Logger);
    if (loggerClass != kUpdatableLogger)
        throw EZel(cEX_NO_UPDATE, {},
            "This logger is of class " + std::to_string(loggerClass) + ", whose module this program does not update.");
    if (version < kMinimumLoggerVersion)
        throw EZel(cEX_NO_UPDATE, {},
            "The logger's own firmware is V" + versionText(version) + "; its module can be updated from V"
                + versionText(kMinimumLoggerVersion) + " on: update the logger's firmware first.");
}

// The low byte stands first here: update class 26153 (0x6629) arrives as 0x29 at position 1 and
// 0x66 at position 2. Platform and print are passed through their checks before any of the three
// values is posted.
TKECommThread::ModuleIdentity TKECommThread::identifyModule()
{
    const LoggerAnswer answer = sendCommand(kCmdModuleInfo, kModule, kInfoUpdate);
    // The module's values, relayed by the logger, come low byte first.
    const ModuleIdentity module{
        answerWord(answer, 2, 1), checkPlatform(answerWord(answer, 4, 3)), checkPrint(answerWord(answer, 6, 5))};
    postIdentity(cEV_UPDATE_CLASS, module.updateClass, EventSubject::Module);
    postIdentity(cEV_PLATFORM, module.platform, EventSubject::Module);
    postIdentity(cEV_PRINT, module.print, EventSubject::Module);
    if (module.updateClass != kWlanModule && module.updateClass != kWlanProductionModule)
        throw EZel(cEX_NO_IMAGE, {},
            "The logger's radio module is of update class " + std::to_string(module.updateClass)
                + ", which this program does not update: it needs another update program.");
    return module;
}

void TKECommThread::reportRunningFirmware()
{
    const LoggerAnswer answer = sendCommand(kCmdModuleInfo, kModule, kInfoFirmware);
    const std::uint16_t firmwareClass = answerWord(answer, 2, 1);
    if (firmwareClass == 0) {
        postIdentity(cEV_UNKNOWN_MODULE, 0, EventSubject::Module);
        // Its bootloader has no valid firmware to start: what a cut in the
        // middle of an update leaves behind.
        post(cEV_TEXT, 0,
            FRequest.readInfoOnly
                ? "The module has no valid firmware, as after an interrupted update."
                : "The module has no valid firmware, as after an interrupted update: this update finishes it.");
        return;
    }
    const std::uint16_t version = answerWord(answer, 4, 3);
    const std::uint16_t print = checkPrint(answerWord(answer, 6, 5));
    FRunning = RunningFirmware{firmwareClass, version};
    postIdentity(cEV_CLASS, firmwareClass, EventSubject::Module);
    postIdentity(cEV_VERSION, version, EventSubject::Module);
    postIdentity(cEV_PRINT, print, EventSubject::Module);
    const LoggerAnswer platform = sendCommand(kCmdModuleInfo, kModule, kInfoPlatform);
    postIdentity(cEV_PLATFORM, checkPlatform(answerWord(platform, 2, 1)), EventSubject::Module);
}

void TKECommThread::selectImage(const ModuleIdentity& module)
{
    // A header read from a firmware header text is the only candidate when
    // one came with the request; otherwise every image of the store.
    const bool fileOnly = FSelectedImage == kFileSlot;
    const int first = fileOnly ? kFileSlot : 1;
    // The last index is included: embedded images count from 1, so a store of three is searched
    // from 1 to 3. An empty store skips the loop and ends in the exception.
    const int last = fileOnly ? kFileSlot : FStore.getImageCount();
    FSelectedImage = kNoImage;
    for (int index = first; index <= last; ++index) {
        const TBl3FileHeader image = FStore.getImageHeader(index);
        // Posted for each candidate before it is judged, so the window can show the rejected ones
        // too.
        post({cEV_CHECK, index, {}, EventImage{image}});
        if (fits(image, module)) {
            FSelectedImage = index;
            return;
        }
    }
    throw EZel(cEX_NO_IMAGE);
}

// Platform and print must match in every case; only the class comparison can be switched off by
// the request.
bool TKECommThread::fits(const TBl3FileHeader& image, const ModuleIdentity& module) const
{
    return (!FRequest.checkClass || image.zel_class == module.updateClass) && image.zel_platform == module.platform
        && image.zel_print == module.print && findBootloaderKind(image.zel_bl) != nullptr;
}

// The chosen image as the store holds it, remembered with its size and
// fingerprint for the events that name it. An image without stored bytes
// (the file slot) has nothing to program: executeCmd refuses it before the
// logger gives the line to the module.
EmbeddedImage TKECommThread::chosenImage()
{
    EmbeddedImage image{};
    FStore.getImage(FSelectedImage, image.header, image.imageSize, image.storedSize, image.storedBytes);
    FChosen = EventImage{image.header, image.storedSize, {}};
    // Without stored bytes the fingerprint stays empty, as there is nothing to hash.
    if (image.storedSize > 0 && image.storedBytes)
        FChosen->sha256 = sha256Hex({image.storedBytes, static_cast<std::size_t>(image.storedSize)});
    return image;
}

// Cancel is tested before each step, so it takes effect within about one second; 25 seconds make
// 25 tests and 25 sleeps.
void TKECommThread::settle(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        checkCancel();
        clock().sleepMs(kSettleStepMs);
    }
}

// The port is still held from the transfer: a logger unplugged and plugged
// in again meanwhile came back under another name, and is looked for by its
// adapter once the port is let go.
void TKECommThread::reopenAfterRestart()
{
    closePort();
    if (!adapterSerial().empty())
        findAdapter();
    reopenPort(kLoggerBaud);
}

// A logger unplugged while its module restarted may have made way for
// another one on the same port: its module must not be verified in place of
// the one that was programmed. The adapter of the start, found under another
// name, is followed there.
void TKECommThread::findAdapter()
{
    const std::string& serial = adapterSerial();
    const std::uint32_t start = clock().tickMs();
    for (;;) {
        // Where the port was named by a link that does not lead to its
        // device (yet), the adapter is followed to the device it is on.
        const std::string now = adapterOfDevice(port().device, FRequest.sysfsRoot).serial;
        if (now == serial && linkLeadsToDevice(port()))
            return;
        if (auto moved = portOfAdapter(serial, FRequest.sysfsRoot)) {
            post(cEV_TEXT, 0,
                "The logger's USB adapter " + serial + " was plugged in again and is now " + moved->path
                    + ": its module is checked there.");
            movePort(std::move(*moved));
            return;
        }
        if (ticksSince(clock(), start) >= kAdapterReturnMs)
            adapterLost(now);
        checkCancel();
        clock().sleepMs(kAdapterLookMs);
    }
}

// The logger that had the line is gone with its adapter.
void TKECommThread::adapterLost(const std::string& now)
{
    const std::string& serial = adapterSerial();
    throw EZel(cEX_UPDATE_FAILED, {},
        "While the module restarted, the port " + FRequest.port.name + " went from the USB adapter " + serial
            + (now.empty() ? " to none" : " to the adapter " + now) + ", and the adapter " + serial
            + " did not come back within " + std::to_string(kAdapterReturnMs / 1000)
            + " s: the module that was programmed could not be checked. Plug that logger in again.");
}

void TKECommThread::verify(const TBl3FileHeader& image)
{
    const LoggerAnswer answer = sendCommand(kCmdModuleInfo, kModule, kInfoFirmware);
    FCheckedAfterRestart = true;
    const std::uint16_t firmwareClass = answerWord(answer, 2, 1);
    const std::uint16_t version = answerWord(answer, 4, 3);
    postIdentity(cEV_CLASS, firmwareClass, EventSubject::ModuleAfterRestart);
    postIdentity(cEV_VERSION, version, EventSubject::ModuleAfterRestart);
    if (firmwareClass != image.zel_class || version != versionWord(image))
        throw EZel(cEX_UPDATE_FAILED, {},
            "After its restart the module reports class " + std::to_string(firmwareClass) + " V" + versionText(version)
                + " instead of the image's " + std::to_string(image.zel_class) + " V" + versionText(versionWord(image))
                + ": the new firmware did not take. Start the update again.");
}

} // namespace zel
