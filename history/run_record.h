#pragma once
// The record of one update run on a service bench: which adapter, logger and
// module it met, which image it chose, how the transfer went and how the run
// ended. A RunRecorder builds it from the run's events as they arrive; the
// store (history/update_history.h) keeps it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/adapter_info.h"
#include "link/clock.h"
#include "link/worker_events.h"
#include "module/event_report.h"
#include "module/update_request.h"

namespace zel {

enum class RunOutcome {
    Unfinished, // no end event yet: still running, or the program ended first
    Succeeded, // cEV_DONE
    Failed, // cEV_FAILED
};

// Who ran an update, why, and with what: the login name of the user who ran
// the program, always; the name and the reason the technician gave, where
// given; the bench's clock as the system knows it, and the program's version.
struct RunAccount {
    std::string login;
    std::optional<std::string> operatorName;
    std::optional<std::string> reason; // a work order number or a short text
    std::optional<std::string> clockState; // "synchronised", "not synchronised"; none where the system does not say
    std::string programVersion;

    bool operator==(const RunAccount&) const = default;
};

// A record's place in its bench's chain of sealed records
// (history/record_chain.h): all set once it was sealed, none before.
struct RecordSeal {
    std::optional<std::int64_t> position;
    std::optional<std::string> previousSeal;
    std::optional<std::string> seal;
    std::optional<std::string> signedAt;
    std::optional<std::string> benchKey; // the public key that signed it
    std::optional<std::string> signature;

    bool operator==(const RecordSeal&) const = default;
};

// A value missing from a record is an empty optional: the run never got that
// far, or the device did not report it. Versions are text "major.minor" with
// the minor number in two digits ("1.10"), the way the image names its own, so
// that the module's version after a good update equals the image's.
struct RunRecord {
    std::optional<std::int64_t> id; // the store's id, once stored

    std::string startTime; // UTC, ISO 8601 with milliseconds: "2024-05-02T07:41:09.123Z"
    std::optional<std::string> endTime; // when the end event came

    std::string port; // as the technician named it
    AdapterInfo adapter;

    std::optional<std::uint16_t> loggerClass;
    std::optional<std::string> loggerVersion;

    // The module before programming: its running firmware's class and
    // version, and the platform and board print the module reported.
    std::optional<std::uint16_t> moduleClass;
    std::optional<std::string> moduleVersion;
    std::optional<std::uint16_t> modulePlatform;
    std::optional<std::uint16_t> modulePrint;

    // The image chosen for programming.
    std::optional<std::uint16_t> imageClass;
    std::optional<std::string> imageVersion;
    std::optional<std::string> imageDate; // as the header gives it: "dd.mm.yyyy hh:mm:ss"
    std::optional<std::string> imageSha256; // lower-case hex of the stored bytes

    // The module's identity after its restart.
    std::optional<std::uint16_t> moduleClassAfter;
    std::optional<std::string> moduleVersionAfter;

    RunOutcome outcome = RunOutcome::Unfinished;
    std::optional<std::int32_t> resultCode; // 0 when it succeeded, else the failure code
    std::optional<std::string> resultText; // the result line a front end shows
    std::optional<std::string> resultReason; // a failure's reason in plain words, when known

    int repeats = 0; // automatic repeats after the logger did not answer
    std::optional<std::int64_t> bytesSent; // of the image's stored bytes
    std::optional<double> transferSeconds; // from the choice of the image to the last progress

    // Made at the bench when the run starts: the record's name on the records
    // server, the same however often it is sent, so that it is stored there
    // once.
    std::string uuid;
    std::string bench; // the bench that made the record: its host name, or the name it was given

    RunAccount account;
    RecordSeal seal;

    bool finished() const { return outcome != RunOutcome::Unfinished; }
    bool operator==(const RunRecord&) const = default;
};

// "2024-05-02T07:41:09.123Z".
std::string isoUtcText(std::chrono::system_clock::time_point time);

// Such a UTC time as the machine's local time, "2024-05-02 09:41:09"; a text
// that is not such a time is given back as it is.
std::string localTimeText(const std::string& isoUtc);

// Folds one run's events, in the order they come, into its record:
//
//   cEV_START       the repeats so far; a job that starts again identifies
//                   everything anew, so the record keeps only the values of
//                   the last attempt
//   identification  each event says whom it describes: the logger, the
//                   module as found, or the module after its restart
//   cEV_UPDATE      the image: its header, stored size and SHA-256
//   cEV_PROGRESS    bytes sent (percent × stored size / 99: 99 % is all of
//                   them) and the transfer time, from cEV_UPDATE to the last
//                   progress on the request's clock
//   cEV_DONE/FAILED the run's end (module/event_report.h runEnd): the
//                   outcome, the result code, the result text and reason,
//                   and the end time
//
// Not thread-safe: feed it from one thread (the run's sink, or the front
// end's thread the events are queued to).
class RunRecorder {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // The run starts now (on `wallClock`, the system's when none is given):
    // the record holds its start time, port and adapter at once, ready for
    // the store's begin(). The request's clock must outlive the recorder,
    // as it does the run.
    RunRecorder(const UpdateRequest& request, AdapterInfo adapter, WallClock wallClock = {});

    // Takes one event; true when it ended the run. Events after the end
    // change nothing.
    bool fold(const WorkerEvent& event);

    const RunRecord& record() const { return record_; }
    // How the run ended, once its end event came; the record holds the same.
    const std::optional<RunEnd>& end() const { return end_; }
    // The store's id for the record, from its begin().
    void setId(std::int64_t id) { record_.id = id; }
    // Where the record comes from: its bench and the id made for it there,
    // and who runs it why. They stay through the automatic repeats.
    void setOrigin(std::string bench, std::string uuid, RunAccount account);

private:
    void startAttempt(std::int32_t repeats);
    void identity(const WorkerEvent& event);
    void loggerIdentity(int code, std::uint16_t value);
    void moduleIdentity(int code, std::uint16_t value);
    void identityAfterRestart(int code, std::uint16_t value);
    void imageChosen(const WorkerEvent& event);
    void nameImage(const EventImage& image);
    void progress(std::int32_t percent);
    void end(const WorkerEvent& event);

    Clock* clock_;
    WallClock wallClock_;
    std::string port_; // as the technician named it: the result texts say it so
    RunRecord record_;
    std::optional<RunEnd> end_;
    std::optional<std::int64_t> storedSize_;
    std::uint32_t updateTick_ = 0;
};

} // namespace zel
