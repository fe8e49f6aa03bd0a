#include "cli/update_run.h"

#include <chrono>
#include <memory>

#include "catalogue/image_store.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "link/shared_flags.h"
#include "module/event_report.h"
#include "module/ke_comm_thread.h"

namespace zel::cli {
namespace {

constexpr int kGeneralFailureStatus = 1;

class Reporter {
public:
    explicit Reporter(const RunSetup& setup)
        : setup_(setup)
    {
    }

    void line(const std::string& text)
    {
        setup_.progress->clear();
        std::fprintf(setup_.report, "%s\n", timestampedLine(text).c_str());
        std::fflush(setup_.report);
        setup_.progress->redraw();
    }

    void progress(const WorkerEvent& event)
    {
        if (event.code == cEV_UPDATE)
            setup_.progress->start(storedSizeOfSelected());
        else if (event.code == cEV_PROGRESS)
            setup_.progress->update(event.value);
        else if (isEndEvent(event.code))
            setup_.progress->clear();
    }

private:
    static std::int64_t storedSizeOfSelected()
    {
        TBl3FileHeader header;
        std::int32_t imageSize = 0, storedSize = 0;
        const std::uint8_t* bytes = nullptr;
        getImage(selectedImage, header, imageSize, storedSize, bytes);
        return storedSize;
    }

    const RunSetup& setup_;
};

int exitStatus(const WorkerEvent& end)
{
    if (end.code == cEV_DONE)
        return 0;
    return end.value == cEX_OTHER ? kGeneralFailureStatus : end.value;
}

// Waits for the worker's events; every wait of a job is bounded, so its end
// event always comes.
WorkerEvent nextEvent(EventQueue& queue)
{
    for (;;) {
        if (auto event = queue.next(std::chrono::seconds(1)))
            return *event;
    }
}

} // namespace

int runUpdate(const RunSetup& setup)
{
    Reporter reporter(setup);
    auto events = std::make_shared<EventQueue>();
    for (;;) {
        reporter.line(startLine(setup.port));
        TCommThread::Create<TKECommThread>(events, 0, setup.port, *setup.clock);
        for (;;) {
            const WorkerEvent event = nextEvent(*events);
            reporter.progress(event);
            const EventReport report = describeEvent(event, setup.port);
            if (report.toReport)
                reporter.line(report.text);
            if (report.endsRun)
                return exitStatus(event);
            if (report.restarts)
                break;
        }
        // The logger did not answer: try again in a moment. A Cancel given
        // meanwhile stays set and stops the next run at its first exchange.
        setup.clock->sleepMs(kRetryPauseMs);
    }
}

} // namespace zel::cli
