// How fast the direct image transfer moves the embedded firmware to the
// module's bootloader, against the simulated logger on a pseudo-terminal.
//
//   paced:   the simulator takes as long as a real line (10 bits per byte at
//            the client's baud rate, both directions). The bound is the time
//            the line itself needs for every byte that crossed it; the ratio
//            bound / measured says how much of the line the transfer uses.
//            Target: at least 0.97.
//   unpaced: the line is instant; what remains is the gap of at least 5 ms
//            between two frames, which the whole-millisecond tick count
//            makes 5 to 6 ms (module/frame_gap.h), and the worker's own cost
//            per data command. Target: under 7 ms.
//
// Usage: transfer_bench [paced|unpaced|both]   (default both; paced takes about 90 s)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/line_bound.h"
#include "catalogue/embedded_image.h"
#include "link/comm_thread.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"
#include "module/direct_transfer.h"
#include "module/worker_link.h"
#include "tools/logger-sim/logger_sim.h"

namespace {

using namespace zel;

// Only the transfer of the embedded image: pass-through, POR, begin, data, end.
class TransferOnly final : public TCommThread {
public:
    TransferOnly(EventSink& window, const std::string& port, const std::atomic<bool>& cancel, double& seconds)
        : TCommThread(window, resolvePort(port), cancel)
        , seconds_(seconds)
    {
    }

private:
    void executeCmd() override
    {
        const auto start = std::chrono::steady_clock::now();
        WorkerLink link(*this);
        DirectTransfer(link).transferImage(embeddedImages()[0]);
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double& seconds_;
};

struct Result {
    double seconds = 0;
    double boundSeconds = 0;
    int dataCommands = 0;
};

Result runTransfer(bool paced)
{
    sim::SimOptions options;
    options.paced = paced;
    sim::LoggerSim logger(options);
    Result result;
    EventQueue events;
    const std::atomic<bool> cancel{false};
    // The job on this thread; its progress events are not looked at.
    const WorkerEvent end = TransferOnly(events, logger.portPath(), cancel, result.seconds).Execute();
    if (end.code != cEV_DONE) {
        std::fprintf(stderr, "transfer failed: %d %s\n", end.value, end.text.c_str());
        std::exit(1);
    }
    result.boundSeconds = bench::lineBoundSeconds(logger.transcript());
    result.dataCommands
        = static_cast<int>(std::ranges::count(logger.moduleCommands(), sim::kDataCommand, &sim::ModuleCommand::code));
    return result;
}

void paced()
{
    const Result r = runTransfer(true);
    std::printf("paced at the line rate:  measured %.2f s, line-rate bound %.2f s, ratio %.3f (target >= 0.97)\n",
        r.seconds, r.boundSeconds, r.boundSeconds / r.seconds);
}

void unpaced()
{
    const Result r = runTransfer(false);
    std::printf("unpaced: %d data commands in %.2f s, mean %.2f ms per data command (target < 7 ms)\n", r.dataCommands,
        r.seconds, r.seconds * 1000.0 / r.dataCommands);
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "both";
    if (std::strcmp(mode, "unpaced") == 0 || std::strcmp(mode, "both") == 0)
        unpaced();
    if (std::strcmp(mode, "paced") == 0 || std::strcmp(mode, "both") == 0)
        paced();
    return 0;
}
