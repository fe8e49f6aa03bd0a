#include "history/run_record.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "module/event_report.h"

namespace zel {
namespace {

std::string headerVersion(const TBl3FileHeader& header)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", unsigned{header.zel_verH}, unsigned{header.zel_verL});
    return text;
}

std::uint16_t word(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

const EmbeddedImage* findStored(std::span<const EmbeddedImage> images, const TBl3FileHeader& header)
{
    const auto found = std::find_if(
        images.begin(), images.end(), [&header](const EmbeddedImage& image) { return image.header == header; });
    if (found == images.end() || found->storedSize <= 0 || !found->storedBytes)
        return nullptr;
    return &*found;
}

} // namespace

std::string isoUtcText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(since);
    auto millis = duration_cast<milliseconds>(since - seconds).count();
    if (millis < 0) { // before 1970: the remainder counts backwards
        seconds -= std::chrono::seconds(1);
        millis += 1000;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(millis));
    return text;
}

std::string versionText(std::uint16_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", unsigned{value} >> 8, unsigned{value} & 0xFFU);
    return text;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

RunRecorder::RunRecorder(const UpdateRequest& request, AdapterInfo adapter, WallClock wallClock)
    : images_(request.images)
    , clock_(request.clock ? request.clock : &systemClock())
    , wallClock_(wallClock ? std::move(wallClock) : WallClock(&std::chrono::system_clock::now))
{
    record_.startTime = isoUtcText(wallClock_());
    record_.port = request.port;
    record_.adapter = std::move(adapter);
}

bool RunRecorder::fold(const WorkerEvent& event)
{
    if (record_.finished())
        return false;
    switch (event.code) {
    case cEV_START:
        startAttempt(event.value);
        break;
    case cEV_CLASS:
    case cEV_VERSION:
    case cEV_PLATFORM:
    case cEV_PRINT:
        identity(event);
        break;
    case cEV_UPDATE_CLASS:
        phase_ = Phase::Module;
        break;
    case cEV_UPDATE:
        imageChosen(event);
        break;
    case cEV_PROGRESS:
        progress(event.value);
        break;
    case cEV_DONE:
        end(event, RunOutcome::Succeeded);
        return true;
    case cEV_FAILED:
        end(event, RunOutcome::Failed);
        return true;
    default: // checks, report lines, a repeat (its cEV_START follows)
        break;
    }
    return false;
}

void RunRecorder::startAttempt(std::int32_t repeats)
{
    RunRecord fresh;
    fresh.startTime = std::move(record_.startTime);
    fresh.port = std::move(record_.port);
    fresh.adapter = std::move(record_.adapter);
    fresh.id = record_.id;
    fresh.repeats = repeats;
    record_ = std::move(fresh);
    phase_ = Phase::Logger;
    storedSize_.reset();
}

void RunRecorder::identity(const WorkerEvent& event)
{
    const std::uint16_t value = word(event.value);
    switch (phase_) {
    case Phase::Logger:
        if (event.code == cEV_CLASS)
            record_.loggerClass = value;
        else if (event.code == cEV_VERSION)
            record_.loggerVersion = versionText(value);
        break;
    case Phase::Module:
        if (event.code == cEV_CLASS)
            record_.moduleClass = value;
        else if (event.code == cEV_VERSION)
            record_.moduleVersion = versionText(value);
        else if (event.code == cEV_PLATFORM)
            record_.modulePlatform = value;
        else
            record_.modulePrint = value;
        break;
    case Phase::After:
        if (event.code == cEV_CLASS)
            record_.moduleClassAfter = value;
        else if (event.code == cEV_VERSION)
            record_.moduleVersionAfter = versionText(value);
        break;
    }
}

void RunRecorder::imageChosen(const WorkerEvent& event)
{
    phase_ = Phase::After;
    updateTick_ = clock_->tickMs();
    record_.transferSeconds = 0.0;
    if (!event.image)
        return;
    const TBl3FileHeader& header = *event.image;
    record_.imageClass = header.zel_class;
    record_.imageVersion = headerVersion(header);
    record_.imageDate = header.zel_date;
    if (const EmbeddedImage* stored = findStored(images_, header)) {
        storedSize_ = stored->storedSize;
        record_.imageSha256 = sha256Hex({stored->storedBytes, static_cast<std::size_t>(stored->storedSize)});
        record_.bytesSent = 0;
    }
}

void RunRecorder::progress(std::int32_t percent)
{
    if (phase_ != Phase::After)
        return;
    record_.transferSeconds = ticksSince(*clock_, updateTick_) / 1000.0;
    if (storedSize_) {
        const std::int64_t shown = std::clamp<std::int64_t>(percent, 0, 99);
        record_.bytesSent = shown * *storedSize_ / 99;
    }
}

void RunRecorder::end(const WorkerEvent& event, RunOutcome outcome)
{
    record_.endTime = isoUtcText(wallClock_());
    record_.outcome = outcome;
    const EventReport report = describeEvent(event, record_.port);
    record_.resultCode = outcome == RunOutcome::Succeeded ? 0 : event.value;
    record_.resultText = report.text;
    if (!report.reason.empty())
        record_.resultReason = report.reason;
}

} // namespace zel
