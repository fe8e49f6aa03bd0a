#pragma once
// How a module is programmed depends on the bootloader it carries; the image
// header's bootloader kind (zel_bl) names it. Each kind this program can
// program is one class behind this interface and one row of the table in
// bootloader_kind.cpp:
//
//   kind 4   direct transfer: the worker sends the zlib stream itself in framed
//            commands (module/direct_transfer.h); the module then needs 25 s
//            to write its flash and restart;
//   kind 5   the DFU tool the program carries (module/dfu_tool_run.h); 8 s.
//
// An image of any other kind is never chosen.

#include <cstdint>
#include <memory>

#include "catalogue/embedded_image.h"
#include "link/comm_thread.h"

namespace zel {

class BootloaderKind {
public:
    virtual ~BootloaderKind() = default;
    // Switches the logger to its pass-through and programs the module with the
    // image, which has stored bytes. Returns once the module has taken the
    // whole image; throws EZel otherwise. The port may be left closed.
    virtual void program(const EmbeddedImage& image) = 0;
};

struct BootloaderKindRow {
    std::uint16_t kind; // zel_bl of the images it programs
    int settleSeconds; // the module's time to write its flash and restart afterwards
    std::unique_ptr<BootloaderKind> (*make)(TCommThread& worker);
};

// The row of a bootloader kind; nullptr for a kind this program cannot program.
const BootloaderKindRow* findBootloaderKind(std::uint16_t kind);

// Logger command 2: from its answer on, the logger passes the serial line
// through to the radio module.
void switchToPassThrough(TCommThread& worker);

} // namespace zel
