#pragma once
// Bootloader kind 5: the module is programmed by the DFU tool the program
// carries (the resource UPDATE_PROG of the request's resources). The tool and
// the image package are written into a private directory made for this run
// under the request's temporary folder, the logger is switched to its
// pass-through, the port is lent to the tool and the tool runs with the port
// name and the package path:
//
//   zel_ble_dfu.exe --zel -cd 0 -p PORT -pkg zel_data.zip
//
// Its output lines become progress ("done/total") and report lines; the word
// "complete" follows the last of them. The tool writes its first progress
// line just before it sends the image's first data object, whose creation
// makes the module's bootloader erase the flash it goes to: from that line
// on the link is told that programming began. The directory goes with everything in
// it when the run ends, however it ends. The port stays closed afterwards.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/bootloader_kind.h"
#include "module/bootloader_link.h"
#include "module/output_filter.h"
#include "module/resources.h"
#include "module/update_request.h"

namespace zel {

class DfuToolRun final : public BootloaderKind {
public:
    DfuToolRun(BootloaderLink& link, const UpdateRequest& request);

    // The tool's exit status is not read: the module took the whole image
    // when its last progress line reached the image's end.
    bool program(const EmbeddedImage& image) override
    {
        runDfuTool(image);
        return wholeImageSent_;
    }

    // The whole tool run; returns when the tool has ended, whatever its exit
    // status (the verification after the restart tells whether it worked).
    void runDfuTool(const EmbeddedImage& image);
    bool saveResource(std::string_view resourceName, const std::filesystem::path& file);
    // Runs the tool; a tool that can't be started, or runs past its time
    // limit, is a failure without a code of its own.
    bool runConsole(const std::vector<std::string>& commandLine);
    void onToolWork();
    void onToolLine(const std::string& line);
    void onToolComplete();

private:
    BootloaderLink& link_;
    const std::span<const Resource> resources_;
    const std::filesystem::path tempFolder_;
    // The output line splitter of the running tool; only while it runs.
    std::unique_ptr<OutputFilter> fOutFilter;
    bool wholeImageSent_ = false; // the tool reported the image's last object done
};

} // namespace zel
