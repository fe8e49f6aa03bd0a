/*
 * Builds a run's record from its events, and converts times between UTC text and local text.
 * RunRecorder::fold hands each event to the method that fills its part of record_, until the end
 * event sets the outcome. A start event begins the record anew but keeps what belongs to the whole
 * run. Order matters: choosing the image sets the tick and the size that progress counts from.
 */
#include "history/run_record.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "catalogue/firmware_version.h"
#include "history/record_filter.h"

namespace zel {
namespace {

// Keeps the low 16 bits: 0x1010A becomes 0x010A.
std::uint16_t word(std::int32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

} // namespace

std::string isoUtcText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    // The cast rounds towards zero. For 250 ms before 1970 it gives 0 s and -250 ms, which the
    // correction turns into -1 s and 750 ms: "1969-12-31T23:59:59.750Z".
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
    // Milliseconds always take three digits, so comparing two such texts compares their times, as
    // the start_time tests of a record filter do in the history file.
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(millis));
    return text;
}

std::string localTimeText(const std::string& isoUtc)
{
    std::tm utc{};
    // Parsing stops after the seconds, so the fraction and the "Z" are dropped. A text that does
    // not start with such a time is returned as it is.
    const char* rest = ::strptime(isoUtc.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    if (rest == nullptr)
        return isoUtc;
    // timegm takes the fields as UTC; mktime would take them as local time and shift the result.
    const std::time_t when = ::timegm(&utc);
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The start time is taken here, not at the first event. clock_ measures how long the transfer
// takes, wallClock_ gives the times of day. A clock given in the request is kept by pointer and
// must outlive the recorder.
RunRecorder::RunRecorder(const UpdateRequest& request, AdapterInfo adapter, WallClock wallClock)
    : clock_(request.clock ? request.clock : &systemClock())
    , wallClock_(wallClock ? std::move(wallClock) : WallClock(&std::chrono::system_clock::now))
    , port_(request.port.name)
{
    record_.startTime = isoUtcText(wallClock_());
    record_.port = request.port.name;
    record_.adapter = std::move(adapter);
}

bool RunRecorder::fold(const WorkerEvent& event)
{
    // Events after the end change nothing and return false, so the caller sees the end once.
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
    case cEV_UPDATE_CLASS:
        identity(event);
        break;
    case cEV_UPDATE:
        imageChosen(event);
        break;
    case cEV_PROGRESS:
        progress(event.value);
        break;
    case cEV_DONE:
    case cEV_FAILED:
        end(event);
        return true;
    default: // checks, report lines, a repeat (its cEV_START follows)
        break;
    }
    return false;
}

void RunRecorder::setOrigin(std::string bench, std::string uuid, RunAccount account)
{
    record_.bench = std::move(bench);
    record_.uuid = std::move(uuid);
    record_.account = std::move(account);
}

// Whatever is not carried over here is cleared, so versions, image and byte counts of an earlier
// attempt cannot show up in the next. The id is kept so that a record already stored is completed,
// not added again. A new field that belongs to the whole run must be carried over here too.
void RunRecorder::startAttempt(std::int32_t repeats)
{
    RunRecord fresh;
    fresh.startTime = std::move(record_.startTime);
    fresh.port = std::move(record_.port);
    fresh.adapter = std::move(record_.adapter);
    fresh.id = record_.id;
    fresh.uuid = std::move(record_.uuid);
    fresh.bench = std::move(record_.bench);
    fresh.account = std::move(record_.account);
    fresh.repeats = repeats;
    record_ = std::move(fresh);
    storedSize_.reset();
}

void RunRecorder::identity(const WorkerEvent& event)
{
    const std::uint16_t value = word(event.value);
    switch (event.subject) {
    case EventSubject::Logger:
        loggerIdentity(event.code, value);
        break;
    case EventSubject::Module:
        moduleIdentity(event.code, value);
        break;
    case EventSubject::ModuleAfterRestart:
        identityAfterRestart(event.code, value);
        break;
    case EventSubject::None:
        break;
    }
}

void RunRecorder::loggerIdentity(int code, std::uint16_t value)
{
    if (code == cEV_CLASS)
        record_.loggerClass = value;
    else if (code == cEV_VERSION)
        record_.loggerVersion = versionText(value);
}

// The module's update identity (platform and print) comes first, then its
// running firmware, whose platform and print are the ones kept.
void RunRecorder::moduleIdentity(int code, std::uint16_t value)
{
    if (code == cEV_CLASS)
        record_.moduleClass = value;
    else if (code == cEV_VERSION)
        record_.moduleVersion = versionText(value);
    else if (code == cEV_PLATFORM)
        record_.modulePlatform = value;
    else if (code == cEV_PRINT)
        record_.modulePrint = value;
}

// Platform and print after the restart are not recorded.
void RunRecorder::identityAfterRestart(int code, std::uint16_t value)
{
    if (code == cEV_CLASS)
        record_.moduleClassAfter = value;
    else if (code == cEV_VERSION)
        record_.moduleVersionAfter = versionText(value);
}

void RunRecorder::imageChosen(const WorkerEvent& event)
{
    updateTick_ = clock_->tickMs();
    // Zero marks the transfer as begun: progress ignores events while this is empty, and
    // moduleAfterText takes an empty value on success to mean the module was kept.
    record_.transferSeconds = 0.0;
    if (event.image)
        nameImage(*event.image);
}

void RunRecorder::nameImage(const EventImage& image)
{
    record_.imageClass = image.header.zel_class;
    record_.imageVersion = versionText(versionWord(image.header));
    record_.imageDate = image.header.zel_date;
    // Without a stored size there is no hash or byte count, and progress then updates only the
    // time.
    if (image.storedSize > 0) {
        storedSize_ = image.storedSize;
        record_.imageSha256 = image.sha256;
        record_.bytesSent = 0;
    }
}

void RunRecorder::progress(std::int32_t percent)
{
    if (!record_.transferSeconds)
        return;
    record_.transferSeconds = ticksSince(*clock_, updateTick_) / 1000.0;
    if (storedSize_) {
        // 99 stands for the whole image: with 198000 bytes stored, 50 gives 100000 and 99 gives
        // 198000. A higher percentage counts as 99, a negative one as 0. The 64-bit type keeps the
        // product from overflowing.
        const std::int64_t shown = std::clamp<std::int64_t>(percent, 0, 99);
        record_.bytesSent = shown * *storedSize_ / 99;
    }
}

void RunRecorder::end(const WorkerEvent& event)
{
    // Transfer time and bytes sent of a programmed module stay as the last progress event left
    // them, so a failed run shows how far it came.
    record_.endTime = isoUtcText(wallClock_());
    // A module that already ran the image was not programmed: the image it
    // was compared with comes with the end.
    if (event.image && !record_.imageClass)
        nameImage(*event.image);
    end_ = runEnd(event, port_);
    record_.outcome = end_->succeeded() ? RunOutcome::Succeeded : RunOutcome::Failed;
    record_.resultCode = end_->code;
    record_.resultText = end_->text;
    // Left unset when there is no reason, so the column holds null and not an empty text.
    if (!end_->reason.empty())
        record_.resultReason = end_->reason;
}

} // namespace zel
