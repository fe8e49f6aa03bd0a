// One bench of several that write to one records server at once: stores
// COUNT runs in its own history, one after the other, each completed record
// a cue for its sender, then gives the sender its end.
//
//   zel-records-writer HISTORY URL BENCH COUNT
//
// Exits 0 when every record went out, 1 when some wait, 2 on a bad command
// line.

#include <chrono>
#include <cstdio>
#include <string>

#include "records_server/record_sender.h"
#include "history/record_uuid.h"
#include "tests/history/run_samples.h"

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const zel::UpdateHistory history(argv[1]);
    const std::string bench = argv[3];
    zel::RecordSender sender(
        {argv[2], &history, bench, [](const std::string& warning) { std::fprintf(stderr, "%s\n", warning.c_str()); }});
    const int count = std::stoi(argv[4]);
    for (int run = 0; run < count; ++run) {
        zel::RunRecord record = zel::test::started("/dev/ttyUSB" + std::to_string(run % 4), "2026-12-01T08:00:00.000Z");
        record.uuid = zel::newRecordUuid();
        record.bench = bench;
        const auto id = history.begin(record);
        if (id)
            record.id = *id;
        if (history.complete(zel::test::finished(record)))
            sender.wake();
    }
    return sender.finish(std::chrono::seconds(60)) ? 0 : 1;
}
