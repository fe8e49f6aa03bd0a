#pragma once
// The worker that updates the radio module inside the logger.
//
// The job, after the base has opened the port at 9600 baud and reset the
// logger link:
//   identify   logger command 1 (logger class and version), command 3 with
//              information index 2 (update class, platform, print of the
//              module) and index 0/1 (the firmware the module runs now);
//   select     the first image of the request's store that fits the module;
//   program    the image's bootloader kind does it (module/bootloader_kind.h)
//              over the link the worker lends it (module/worker_link.h):
//              the direct transfer for kind 4, the DFU tool for kind 5;
//   settle     the kind's time for the module to write its flash and restart
//              (25 s or 8 s), Cancel tested every second;
//   verify     reopen at 9600 baud and ask the module which firmware it runs:
//              only the class and version of the image count as success. A
//              port whose USB adapter was known at the start is reopened at
//              that adapter: plugged in again during the restart it is
//              followed to its new name, and another logger plugged in
//              meanwhile is never taken for the one just programmed.
//
// Everything the job needs comes with its request (module/update_request.h);
// the chosen image is the job's own and travels with the events that name it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/embedded_image.h"
#include "catalogue/firmware_header.h"
#include "catalogue/image_store.h"
#include "link/comm_thread.h"
#include "module/update_request.h"
#include "module/worker_link.h"

namespace zel {

class TKECommThread : public TCommThread {
public:
    TKECommThread(const UpdateRequest& request, EventSink& window, const std::atomic<bool>& cancelRequested);

    // The image chosen: -1 none yet, 0 the file slot, 1..n an embedded image.
    int selectedImage() const { return FSelectedImage; }

protected:
    void executeCmd() override;
    WorkerEvent doneEvent() const override;
    WorkerEvent failedEvent(std::int32_t code, std::string reason) const override;

private:
    struct ModuleIdentity {
        std::uint16_t updateClass;
        std::uint16_t platform;
        std::uint16_t print;
    };
    struct RunningFirmware {
        std::uint16_t firmwareClass;
        std::uint16_t version;
    };

    void identifyLogger();
    ModuleIdentity identifyModule();
    void reportRunningFirmware();
    void selectImage(const ModuleIdentity& module);
    bool fits(const TBl3FileHeader& image, const ModuleIdentity& module) const;
    EmbeddedImage chosenImage();
    bool runsAlready(const TBl3FileHeader& image) const;
    // An identification value and whom it describes.
    void postIdentity(int code, std::uint16_t value, EventSubject subject);
    void settle(int seconds);
    // Opens the port again after the module's restart, at its adapter.
    void reopenAfterRestart();
    // The port's USB adapter at the start, where that was known, under
    // whatever name it has now; waits a while for it to come back.
    void findAdapter();
    [[noreturn]] void adapterLost(const std::string& now);
    // The port's USB adapter at the start of the run; empty: not known.
    const std::string& adapterSerial() const { return FRequest.port.adapter.serial; }
    std::string cancelledReason() const;
    void verify(const TBl3FileHeader& image);

    const UpdateRequest FRequest;
    const ImageStore FStore;
    int FSelectedImage;
    WorkerLink FLink; // lent to the bootloader kind
    std::optional<EventImage> FChosen; // the image being programmed, as its events name it
    // The bootloader took the whole image: the module restarts with it, and
    // the logger takes the line back from it.
    bool FImageAccepted = false;
    bool FCheckedAfterRestart = false; // the module's firmware was read back after its restart
    std::optional<RunningFirmware> FRunning; // what the module runs now; none when it reports nothing
    bool FAlreadyCurrent = false; // the module runs the chosen image already and was left as it is
};

} // namespace zel
