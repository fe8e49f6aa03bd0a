#pragma once
// The bootloader link a worker lends its bootloader kind: logger commands go
// through the worker's exchange; module frames are built, written and
// received here, on the worker's open port; events, progress, clock and
// Cancel are the worker's.

#include <array>

#include "link/comm_thread.h"
#include "module/bootloader_link.h"
#include "module/frame_gap.h"
#include "module/frame_receiver.h"
#include "module/read_ahead.h"

namespace zel {

class WorkerLink final : public BootloaderLink {
public:
    explicit WorkerLink(TCommThread& worker);

    LoggerAnswer sendCommand(std::uint8_t command, const CommandParameters& parameters) override;
    void passLineToModule() override;
    // The logger was asked to pass the line through to the module.
    bool lineWithModule() const { return lineWithModule_; }

    void sendFrame(std::uint8_t firstByte, std::span<const std::uint8_t> data) override;
    void startReplyTimer() override;
    std::span<const std::uint8_t> receiveFrame() override;

    void reopenPort(int baudRate) override;
    void lendPortToChild() override;
    const std::string& portPath() const override;

    void post(WorkerEvent event) override;
    void programmingBegan() override;
    // The first block of the image has reached the module in this job.
    bool imageBegun() const { return programmingBegan_; }
    void reportProgress(std::int32_t position, std::int32_t total) override;
    Clock& clock() override;
    void checkCancel() const override;

private:
    TCommThread& worker_;
    std::array<std::uint8_t, kFrameBufferSize> FTxBuffer{};
    std::array<std::uint8_t, kFrameBufferSize> FRxBuffer{};
    FrameReceiver FReceiver;
    ReadAhead FReadAhead; // what the port brought beyond the receiver's request
    FrameGap FGap;
    bool lineWithModule_ = false;
    bool programmingBegan_ = false; // cEV_PROGRAMMING went out in this job
};

} // namespace zel
