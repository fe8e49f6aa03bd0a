#pragma once
// The simulated module bootloader on a pseudo-terminal, served by a thread of
// its own: a process opens portPath() as its serial port, a link of the
// line's own that goes before the line does (see sim_pty.h). It answers only at
// the DFU baud rate, as the module behind the logger's pass-through would.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/logger-sim/dfu_target.h"
#include "tools/logger-sim/sim_pty.h"

namespace zel::test {

class PtyDfuTarget {
public:
    PtyDfuTarget(std::uint32_t hwVersion, sim::DfuFaults faults)
        : target_(hwVersion, faults)
        , thread_([this] { serve(); })
    {
    }
    ~PtyDfuTarget()
    {
        stop_ = true;
        thread_.join();
    }
    PtyDfuTarget(const PtyDfuTarget&) = delete;
    PtyDfuTarget& operator=(const PtyDfuTarget&) = delete;

    const std::string& portPath() const { return pty_.portPath(); }

    bool accepted()
    {
        std::lock_guard lock(mutex_);
        return target_.accepted();
    }
    // Bytes that came at another baud rate than the DFU line's; they are ignored.
    std::size_t wrongBaudBytes() const { return wrongBaudBytes_; }

private:
    static constexpr int kPollMs = 10;

    void serve()
    {
        while (!stop_) {
            std::vector<std::uint8_t> bytes;
            const auto wait = pty_.read(bytes, kPollMs);
            if (wait == sim::SimPty::Wait::Closed)
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            if (wait != sim::SimPty::Wait::Data)
                continue;
            if (pty_.clientBaud() != dfu::kDfuBaud) {
                wrongBaudBytes_ += bytes.size();
                continue;
            }
            std::lock_guard lock(mutex_);
            for (const auto& exchange : target_.onBytes(bytes))
                pty_.write(exchange.response.data(), exchange.response.size());
        }
    }

    sim::SimPty pty_;
    std::mutex mutex_;
    sim::DfuTarget target_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> wrongBaudBytes_{0};
    std::thread thread_; // last: starts when everything it uses is there
};

} // namespace zel::test
