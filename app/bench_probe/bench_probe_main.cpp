// zel-bench-probe: the bench as zel-update --station opens it, with the real
// clock, for the window's benchmark (bench/window_bench). It takes zel-update's
// arguments (--station, --port once for each logger, --yes, --history-db) and
// writes
//
//   ended PORT RESULT          whenever the run on a port given has ended
//
// and ends once every port given has ended. With --latency first it also
// measures how long the GUI thread's event loop takes to answer: a thread of
// its own posts a call to the GUI thread every 10 ms, and the GUI thread
// notes how late the call came; at the end it writes
//
//   latency MAX P99 CALLS      the answers' delays in ms
//   probe_cpu SECONDS          the CPU time its measuring took, on both threads
//
// Without --latency the probe looks for ended runs once a second, so that it
// adds next to nothing to the window's own CPU time.

#include <QApplication>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/init_forms.h"

namespace {

using namespace zel;
using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLatencyInterval{10};
constexpr std::chrono::seconds kEndLookInterval{1};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes a line for each port whose run has ended; true once all have.
class Ends {
public:
    Ends(const TfrmBench& bench, const std::vector<std::string>& ports)
        : bench_(bench)
        , waiting_(ports.begin(), ports.end())
    {
    }

    bool look()
    {
        for (auto port = waiting_.begin(); port != waiting_.end();) {
            const BenchRow* row = bench_.row(*port);
            if (row == nullptr || !row->run || !row->run->ended()) {
                ++port;
                continue;
            }
            std::printf("ended %s %d\n", port->c_str(), *row->run->result);
            std::fflush(stdout);
            port = waiting_.erase(port);
        }
        return waiting_.empty();
    }

private:
    const TfrmBench& bench_;
    std::set<std::string> waiting_;
};

// Every call it posts also looks for ended runs, so that it wakes the
// window no more often than its measuring does.
class LatencyProbe : public QObject {
public:
    explicit LatencyProbe(Ends& ends)
        : ends_(ends)
        , poster_([this] { post(); })
    {
    }
    ~LatencyProbe() override { stopPosting(); }

private:
    // The measuring thread: a call every interval, stamped with its sending.
    void post()
    {
        auto next = SteadyClock::now();
        while (!stop_) {
            next += kLatencyInterval;
            std::this_thread::sleep_until(next);
            const auto sent = SteadyClock::now();
            QMetaObject::invokeMethod(
                this, [this, sent] { answer(sent); }, Qt::QueuedConnection);
        }
        posterCpu_ = threadCpuSeconds();
    }

    void stopPosting()
    {
        stop_ = true;
        if (poster_.joinable())
            poster_.join();
    }

    void answer(SteadyClock::time_point sent)
    {
        if (done_)
            return;
        const double started = threadCpuSeconds();
        delays_.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
        const bool allEnded = ends_.look();
        answerCpu_ += threadCpuSeconds() - started;
        if (allEnded)
            finish();
    }

    void finish()
    {
        done_ = true;
        stopPosting();
        std::sort(delays_.begin(), delays_.end());
        std::printf("latency %.1f %.1f %zu\n", delays_.back(), delays_[delays_.size() * 99 / 100], delays_.size());
        std::printf("probe_cpu %.3f\n", posterCpu_ + answerCpu_);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    Ends& ends_;
    std::vector<double> delays_;
    double answerCpu_ = 0;
    double posterCpu_ = 0; // written by the measuring thread before it ends
    bool done_ = false;
    std::atomic<bool> stop_{false};
    std::thread poster_;
};

} // namespace

int main(int argc, char* argv[])
{
    const bool latency = argc > 1 && std::strcmp(argv[1], "--latency") == 0;
    const StartRequest start = readStartArguments(std::vector<std::string>(argv + 1 + (latency ? 1 : 0), argv + argc));
    if (start.action != StartAction::Run || !start.bench.open || start.bench.ports.empty()) {
        std::fprintf(
            stderr, "usage: zel-bench-probe [--latency] --station --port PATH... [--yes] [--history-db FILE]\n");
        return 2;
    }
    QApplication application(argc, argv);
    const auto frmMain = createProgramForms(start, systemClock());
    frmMain->showBench();
    Ends ends(*frmMain->bench(), start.bench.ports);
    if (latency) {
        const LatencyProbe probe(ends);
        return application.exec();
    }
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&ends] {
        if (ends.look())
            QCoreApplication::exit(0);
    });
    look.start(kEndLookInterval);
    return application.exec();
}
