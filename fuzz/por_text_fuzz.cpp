// Feeds start messages, POR frames of any bytes, through the whole way their
// text goes: the POR line and the module-information line, the report of
// their events (describeEvent), the JSON objects of --json, and the update
// record with its columns as the history file binds them. The run ends in a
// failure whose reason quotes the module's line, so that the module's bytes
// reach the record too. Nothing may abort, every text made must be UTF-8,
// and a report line must hold no control character for the terminal.
//
// UTF-8 is checked by nlohmann's JSON writer, which throws on anything else:
// an exception here ends the fuzzer with the input that caused it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/json_events.h"
#include "history/record_columns.h"
#include "history/run_record.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "module/por_message.h"
#include "tests/support/manual_clock.h"

namespace {

const std::string kPort = "/dev/ttyUSB0";
const zel::cli::WallClock::time_point kWhen{std::chrono::milliseconds(1797411734120LL)};

void requireUtf8(const std::string& text)
{
    (void)nlohmann::json(text).dump();
}

// UTF-8 with no control character (0x00 to 0x1F, 0x7F).
void requireReportText(const std::string& text)
{
    requireUtf8(text);
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            __builtin_trap();
    }
}

// The events a job posts for this start message, up to its end.
std::vector<zel::WorkerEvent> eventsOf(std::span<const std::uint8_t> frame)
{
    std::vector<zel::WorkerEvent> events{{zel::cEV_START, 0, {}, {}}, {zel::cEV_TEXT, 0, zel::porLine(frame), {}}};
    if (zel::hasModuleInformation(frame))
        events.push_back({zel::cEV_TEXT, 1, zel::moduleInformationLine(frame), {}});
    events.push_back({zel::cEV_FAILED, zel::cEX_KE_STATUS, "The module " + events.back().text + " refused.", {}});
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto events = eventsOf({data, size});
    zel::test::ManualClock clock;
    zel::UpdateRequest request;
    request.port = kPort;
    request.clock = &clock;
    zel::RunRecorder recorder(request, {}, [] { return kWhen; });
    for (const auto& event : events) {
        const zel::EventReport report = zel::describeEvent(event, kPort);
        requireReportText(report.text);
        requireReportText(report.reason);
        requireUtf8(zel::cli::eventJson(event, report, kPort, kWhen).dump());
        recorder.fold(event);
    }
    // The run's value at its end, as the station makes it from the record.
    zel::RunView ended;
    ended.port = kPort;
    ended.result = recorder.record().resultCode;
    ended.resultText = recorder.record().resultText.value_or("");
    ended.recordId = 1;
    requireUtf8(zel::cli::resultJson(ended, kWhen).dump());
    for (const auto& column : zel::recordColumns()) {
        const zel::ColumnValue value = column.stored(recorder.record());
        if (const auto* text = std::get_if<std::string>(&value))
            requireUtf8(*text);
    }
    return 0;
}
