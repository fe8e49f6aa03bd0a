#include "module/ke_comm_thread.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "catalogue/image_store.h"
#include "catalogue/naming_tables.h"
#include "link/byte_convert.h"
#include "link/failure_codes.h"
#include "link/shared_flags.h"
#include "module/console_runner.h"
#include "module/module_frames.h"
#include "module/package_file.h"
#include "module/por_message.h"
#include "module/private_temp_dir.h"
#include "module/progress_line.h"
#include "module/resources.h"

namespace zel {
namespace {

// Announced as the program's modules initialise, before any window exists:
// this worker honours "read info only", so a front end may offer it.
[[maybe_unused]] const bool kInfoOnlyAnnounced = (infoOnlySupported = true);

constexpr std::uint32_t kStartWaitMs = 2000;
constexpr std::uint32_t kFramePauseMs = 5;
constexpr std::uint32_t kSettleStepMs = 1000;
constexpr int kSettleAfterTransfer = 25;

constexpr std::uint16_t kUpdatableLogger = 26145;
constexpr std::uint16_t kMinimumLoggerVersion = 0x0200;
constexpr std::uint16_t kWlanModule = 26153;
constexpr std::uint16_t kWlanProductionModule = 26155;

// Logger commands and the information indices of command 3.
constexpr std::uint8_t kCmdLoggerIdentity = 1;
constexpr std::uint8_t kCmdPassThrough = 2;
constexpr std::uint8_t kCmdModuleInfo = 3;
constexpr std::uint8_t kModule = 0x30;
constexpr std::uint8_t kInfoFirmware = 0;
constexpr std::uint8_t kInfoPlatform = 1;
constexpr std::uint8_t kInfoUpdate = 2;

// Commands of the direct transfer: the code is the first data byte of a long frame.
constexpr std::uint8_t kBegin = 0x0C;
constexpr std::uint8_t kData = 0x0E;
constexpr std::uint8_t kEnd = 0x0D;
constexpr std::int32_t kBlockSize = 1024;
constexpr std::uint8_t kAccepted = 10;
constexpr std::uint8_t kFatal = 11;
constexpr std::size_t kLongData = 3; // first data byte of a long frame

// The DFU tool run: its files in the run's private directory, and the pause
// that lets the logger switch over before the tool opens the port.
constexpr const char* kToolFile = "zel_ble_dfu.exe";
constexpr const char* kPackageFile = "zel_data.zip";
constexpr std::uint32_t kToolStartWaitMs = 1000;
constexpr int kSettleAfterTool = 8;

void putLong(std::uint8_t* at, std::int32_t value)
{
    longToBytes(static_cast<std::uint32_t>(value), at[3], at[2], at[1], at[0]);
}

// An image with its stored bytes. An image without them (the file slot) has
// nothing to program: it is refused before the logger gives the line to the
// module.
EmbeddedImage storedImage(int imageIndex)
{
    EmbeddedImage image{};
    if (!getImage(imageIndex, image.header, image.imageSize, image.storedSize, image.storedBytes)
        || image.storedSize <= 0 || !image.storedBytes)
        throw EZel(cEX_NO_IMAGE);
    return image;
}

} // namespace

TKECommThread::TKECommThread(std::shared_ptr<EventSink> window, std::int32_t cmd, std::string port, Clock& clock)
    : TCommThread(std::move(window), cmd, std::move(port), clock)
    , FReceiver(FRxBuffer, clock)
{
}

void TKECommThread::executeCmd()
{
    clock().sleepMs(kStartWaitMs);
    identifyLogger();
    const ModuleIdentity module = identifyModule();
    reportRunningFirmware();
    selectImage(module);
    if (readInfoOnly)
        throw EZel(cEX_INFO_ONLY);
    post(cEV_UPDATE, FCmd);
    const TBl3FileHeader image = getImageHeader(selectedImage);
    settle(programModule(image));
    reopenPort(kLoggerBaud);
    verify(image);
}

std::uint16_t TKECommThread::answerWord(std::size_t highAt, std::size_t lowAt) const
{
    return bytesToWord(FRxBuffer[highAt], FRxBuffer[lowAt]);
}

void TKECommThread::identifyLogger()
{
    sendCommand(true, kCmdLoggerIdentity);
    // The logger's own values come high byte first.
    const std::uint16_t loggerClass = answerWord(2, 3);
    const std::uint16_t version = answerWord(4, 5);
    post(cEV_CLASS, loggerClass);
    post(cEV_VERSION, version);
    if (loggerClass != kUpdatableLogger || version < kMinimumLoggerVersion)
        throw EZel(cEX_NO_UPDATE);
}

TKECommThread::ModuleIdentity TKECommThread::identifyModule()
{
    sendCommand(true, kCmdModuleInfo, kModule, kInfoUpdate);
    // The module's values, relayed by the logger, come low byte first.
    const ModuleIdentity module{answerWord(2, 1), checkPlatform(answerWord(4, 3)), checkPrint(answerWord(6, 5))};
    post(cEV_UPDATE_CLASS, module.updateClass);
    post(cEV_PLATFORM, module.platform);
    post(cEV_PRINT, module.print);
    if (module.updateClass != kWlanModule && module.updateClass != kWlanProductionModule)
        throw EZel(cEX_NO_IMAGE);
    return module;
}

void TKECommThread::reportRunningFirmware()
{
    sendCommand(true, kCmdModuleInfo, kModule, kInfoFirmware);
    const std::uint16_t firmwareClass = answerWord(2, 1);
    if (firmwareClass == 0) {
        post(cEV_UNKNOWN_MODULE, 0);
        return;
    }
    const std::uint16_t version = answerWord(4, 3);
    const std::uint16_t print = checkPrint(answerWord(6, 5));
    post(cEV_CLASS, firmwareClass);
    post(cEV_VERSION, version);
    post(cEV_PRINT, print);
    sendCommand(true, kCmdModuleInfo, kModule, kInfoPlatform);
    post(cEV_PLATFORM, checkPlatform(answerWord(2, 1)));
}

void TKECommThread::selectImage(const ModuleIdentity& module)
{
    // A header read from a firmware header text is the only candidate when
    // one was read for this run; otherwise every image compiled in.
    const bool fileOnly = selectedImage == 0;
    const int first = fileOnly ? 0 : 1;
    const int last = fileOnly ? 0 : getImageCount();
    selectedImage = -1;
    for (int index = first; index <= last; ++index) {
        post(cEV_CHECK, index);
        const TBl3FileHeader image = getImageHeader(index);
        const bool fits = (!checkClass || image.zel_class == module.updateClass)
            && image.zel_platform == module.platform && image.zel_print == module.print
            && (image.zel_bl == 4 || image.zel_bl == 5);
        if (fits) {
            selectedImage = index;
            return;
        }
    }
    throw EZel(cEX_NO_IMAGE);
}

int TKECommThread::programModule(const TBl3FileHeader& image)
{
    if (image.zel_bl == 5) {
        runDfuTool(selectedImage);
        return kSettleAfterTool;
    }
    transferImage(selectedImage);
    return kSettleAfterTransfer;
}

void TKECommThread::settle(int seconds)
{
    for (int i = 0; i < seconds; ++i) {
        if (cancelRequested)
            throw EZel(cEX_CANCELLED);
        clock().sleepMs(kSettleStepMs);
    }
}

void TKECommThread::verify(const TBl3FileHeader& image)
{
    sendCommand(true, kCmdModuleInfo, kModule, kInfoFirmware);
    const std::uint16_t firmwareClass = answerWord(2, 1);
    const std::uint16_t version = answerWord(4, 3);
    post(cEV_CLASS, firmwareClass);
    post(cEV_VERSION, version);
    const auto expected = static_cast<std::uint16_t>(((image.zel_verH & 0xFFU) << 8) | (image.zel_verL & 0xFFU));
    if (firmwareClass != image.zel_class || version != expected)
        throw EZel(cEX_UPDATE_FAILED);
}

void TKECommThread::sendFrame(std::uint8_t firstByte, std::size_t dataLength)
{
    const std::size_t total = buildFrame(FTxBuffer, firstByte, dataLength);
    std::size_t written = 0;
    if (!writePort(FhPort, FTxBuffer.data(), total, written))
        throw EZel(cEX_PORT_IO, "WriteFile");
    if (written != total)
        throw EZel(cEX_PORT_IO, "WriteFile <> cnt");
    clock().sleepMs(kFramePauseMs);
}

void TKECommThread::startReplyTimer()
{
    FReceiver.startReplyTimer();
}

void TKECommThread::receiveFrame()
{
    FReceiver.receiveFrame([this](std::uint8_t* destination, std::size_t count) {
        std::size_t received = 0;
        return readPort(FhPort, destination, count, received) ? received : 0;
    });
}

void TKECommThread::waitPOR()
{
    startReplyTimer();
    receiveFrame();
    const std::span<const std::uint8_t> por(FRxBuffer.data(), static_cast<std::size_t>(FReceiver.FRxLength));
    if (!isPorMessage(por))
        throw EZel(cEX_KE_POR);
    post(cEV_TEXT, 0, porLine(por));
    if (hasModuleInformation(por))
        post(cEV_TEXT, 1, moduleInformationLine(por));
    // The acknowledgement repeats the POR's first byte, with no data.
    sendFrame(por[0], 0);
}

void TKECommThread::transferImage(int imageIndex)
{
    const EmbeddedImage image = storedImage(imageIndex);
    sendCommand(true, kCmdPassThrough, kModule);
    reopenPort(kBootloaderBaud);
    FReceiver.FRxPos = 0;
    waitPOR();
    sendBegin(image.imageSize, image.storedSize);
    for (std::int32_t offset = 0; offset < image.storedSize;) {
        const std::int32_t block = std::min(kBlockSize, image.storedSize - offset);
        sendData(offset, block, image.storedBytes + offset);
        offset += block;
        reportProgress(offset, image.storedSize);
    }
    sendEnd();
}

void TKECommThread::sendBegin(std::int32_t imageSize, std::int32_t storedSize)
{
    FTxBuffer[kLongData] = kBegin;
    putLong(&FTxBuffer[kLongData + 1], imageSize);
    putLong(&FTxBuffer[kLongData + 5], storedSize);
    sendModuleCommand(9);
}

void TKECommThread::sendData(std::int32_t offset, std::int32_t blockLength, const std::uint8_t* block)
{
    FTxBuffer[kLongData] = kData;
    putLong(&FTxBuffer[kLongData + 1], offset);
    std::copy_n(block, blockLength, &FTxBuffer[kLongData + 5]);
    sendModuleCommand(static_cast<std::size_t>(blockLength) + 5);
}

void TKECommThread::sendEnd()
{
    FTxBuffer[kLongData] = kEnd;
    sendModuleCommand(1);
}

void TKECommThread::sendModuleCommand(std::size_t dataLength)
{
    sendFrame(frameFirstByte(kLongFrameType), dataLength);
    startReplyTimer();
    // Frames of other kinds that come while the answer is awaited are dropped.
    do {
        receiveFrame();
    } while (!isLongFrame(FRxBuffer[0]));
    const std::uint8_t result = FRxBuffer[kLongData];
    if (result == kFatal)
        throw EZel(cEX_KE_STATUS11);
    if (result != kAccepted)
        throw EZel(cEX_KE_STATUS);
}

void TKECommThread::runDfuTool(int imageIndex)
{
    const EmbeddedImage image = storedImage(imageIndex);
    const PrivateTempDir folder;
    const std::filesystem::path tool = folder.path() / kToolFile;
    const std::filesystem::path package = folder.path() / kPackageFile;
    saveResource("update_prog", tool);
    writeInflatedImage(image.storedBytes, image.storedSize, image.imageSize, package);
    sendCommand(true, kCmdPassThrough, kModule);
    // The tool opens the port itself.
    closePort();
    clock().sleepMs(kToolStartWaitMs);
    runConsole({tool.string(), "--zel", "-cd", "0", "-p", FsPort, "-pkg", package.string()});
}

bool TKECommThread::saveResource(std::string_view resourceName, const std::filesystem::path& file)
{
    const auto bytes = findResource(resourceName);
    if (!bytes)
        throw std::runtime_error("no resource " + std::string(resourceName));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return true;
}

bool TKECommThread::runConsole(const std::vector<std::string>& commandLine)
{
    // The splitter lives only while the tool runs, however the run ends.
    struct FilterRelease {
        std::unique_ptr<OutputFilter>& filter;
        ~FilterRelease() { filter.reset(); }
    } release{fOutFilter};
    OutputPipe output;
    fOutFilter
        = std::make_unique<OutputFilter>(output.readEnd(), [this](const std::string& line) { onToolLine(line); });
    ConsoleRunner runner(clock());
    const ConsoleResult result = runner.run(
        commandLine, output, [this] { onToolWork(); }, [this] { onToolComplete(); });
    if (!result.ok) {
        char message[512];
        std::snprintf(
            message, sizeof message, "Error %X: %s", static_cast<unsigned>(result.errorCode), result.errorText.c_str());
        throw std::runtime_error(message);
    }
    return true;
}

void TKECommThread::onToolWork()
{
    fOutFilter->readAvailable();
}

// The tool's lines are passed on as they come: a front end shows them as
// text in the user's locale.
void TKECommThread::onToolLine(const std::string& line)
{
    std::int32_t done = 0;
    std::int32_t total = 0;
    if (parseProgress(line, done, total))
        reportProgress(done, total);
    else
        post(cEV_TEXT, 0, line);
}

void TKECommThread::onToolComplete()
{
    fOutFilter->flush();
    post(cEV_TEXT, 0, "complete");
}

} // namespace zel
