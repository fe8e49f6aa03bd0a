#pragma once
// The DFU client's line to the simulated module bootloader, in memory: what the
// client writes goes straight to the target, the target's responses wait to be
// read. Time is a counter that moves only when the client waits: a read with
// nothing to deliver moves it by the whole time-out, and every delivery by
// the line's latency plus the time the target works on the request
// (DfuExchange::answerAfterMs). So a silent or slow target costs no real time.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/manual_clock.h"
#include "tools/ble-dfu/byte_stream.h"
#include "tools/logger-sim/dfu_target.h"

namespace zel::test {

class TargetLine final : public dfu::ByteStream {
public:
    TargetLine(sim::DfuTarget& target, ManualClock& clock)
        : target_(target)
        , clock_(clock)
    {
    }

    // Each response reaches the client this much later than it was asked for.
    void setLatencyMs(std::uint32_t ms) { latencyMs_ = ms; }

    // The response to the first request whose note starts with `note` comes
    // `ms` later still.
    void delayFirst(std::string note, std::uint32_t ms)
    {
        delayedNote_ = std::move(note);
        extraDelayMs_ = ms;
    }

    bool write(std::span<const std::uint8_t> bytes, std::uint32_t) override
    {
        for (auto& exchange : target_.onBytes(bytes)) {
            notes_.push_back(exchange.note);
            std::uint32_t latency = latencyMs_ + exchange.answerAfterMs;
            if (!delayedNote_.empty() && exchange.note.rfind(delayedNote_, 0) == 0) {
                latency += extraDelayMs_;
                delayedNote_.clear();
            }
            if (!exchange.response.empty())
                schedule({clock_.tickMs() + latency, std::move(exchange.response)});
        }
        return true;
    }

    bool read(std::vector<std::uint8_t>& out, std::uint32_t timeoutMs) override
    {
        if (pending_.empty() || dueIn(pending_.front()) > static_cast<std::int64_t>(timeoutMs)) {
            clock_.sleepMs(timeoutMs);
            return true;
        }
        if (dueIn(pending_.front()) > 0)
            clock_.sleepMs(static_cast<std::uint32_t>(dueIn(pending_.front())));
        while (!pending_.empty() && dueIn(pending_.front()) <= 0) {
            out.insert(out.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
            pending_.pop_front();
        }
        return true;
    }

    // What the target made of each request ("DFU create data 4096", ...).
    const std::vector<std::string>& notes() const { return notes_; }

private:
    sim::DfuTarget& target_;
    ManualClock& clock_;
    std::uint32_t latencyMs_ = 0;
    std::string delayedNote_;
    std::uint32_t extraDelayMs_ = 0;
    struct Response {
        std::uint32_t arrival;
        std::vector<std::uint8_t> bytes;
    };

    // Responses arrive in the order of their arrival times.
    void schedule(Response response)
    {
        const auto later = std::find_if(pending_.begin(), pending_.end(),
            [&](const Response& queued) { return static_cast<std::int32_t>(queued.arrival - response.arrival) > 0; });
        pending_.insert(later, std::move(response));
    }

    // Milliseconds until the response arrives; 0 or less when it is there.
    std::int64_t dueIn(const Response& response) const
    {
        return static_cast<std::int32_t>(response.arrival - clock_.tickMs());
    }

    std::deque<Response> pending_;
    std::vector<std::string> notes_;
};

} // namespace zel::test
