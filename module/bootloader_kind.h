#pragma once
// How a module is programmed depends on the bootloader it carries; the image
// header's bootloader kind (zel_bl) names it. Each kind this program can
// program is one class behind this interface and one row of the table in
// bootloader_kind.cpp. A kind reaches the logger, the module and the job only
// through the link it is made with (module/bootloader_link.h):
//
//   kind 4   direct transfer: the zlib stream goes to the module in framed
//            commands (module/direct_transfer.h); the module then needs 25 s
//            to write its flash and restart;
//   kind 5   the DFU tool the program carries (module/dfu_tool_run.h); 8 s.
//
// An image of any other kind is never chosen.

#include <cstdint>
#include <memory>

#include "catalogue/embedded_image.h"
#include "module/bootloader_link.h"
#include "module/update_request.h"

namespace zel {

class BootloaderKind {
public:
    virtual ~BootloaderKind() = default;
    // Switches the logger to its pass-through and programs the module with the
    // image, which has stored bytes; throws EZel where a step fails. Returns
    // whether the module took the whole image, as far as the program can
    // tell before the check after the restart. The port may be left closed.
    virtual bool program(const EmbeddedImage& image) = 0;
};

struct BootloaderKindRow {
    std::uint16_t kind; // zel_bl of the images it programs
    int settleSeconds; // the module's time to write its flash and restart afterwards
    // The kind for one job, over `link`; what else it needs of the job (the DFU
    // tool's resources and temporary folder) it takes from `request`.
    std::unique_ptr<BootloaderKind> (*make)(BootloaderLink& link, const UpdateRequest& request);
};

// The row of a bootloader kind; nullptr for a kind this program cannot program.
const BootloaderKindRow* findBootloaderKind(std::uint16_t kind);

} // namespace zel
