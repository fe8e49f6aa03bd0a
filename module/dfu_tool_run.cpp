#include "module/dfu_tool_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "link/failure_codes.h"
#include "catalogue/wire_text.h"
#include "module/close_on_exec_file.h"
#include "module/console_runner.h"
#include "module/package_file.h"
#include "module/private_temp_dir.h"
#include "module/progress_line.h"
#include "module/resources.h"

namespace zel {
namespace {

// The files of the run in its private directory, and the pause that lets the
// logger switch over before the tool opens the port.
constexpr const char* kToolFile = "zel_ble_dfu.exe";
constexpr const char* kPackageFile = "zel_data.zip";
constexpr std::uint32_t kToolStartWaitMs = 1000;

const char* const kTempFolderHint
    = "Free some space in the temporary folder, or set TMPDIR to a folder you can write to.";

// A temporary file or folder that could not be made: which, why and what to do.
// The path comes from TMPDIR, whose bytes need not be text.
EZel tempFileFailure(const std::string& what, const std::filesystem::path& path, int error)
{
    return EZel(cEX_OTHER, what,
        "Could not write the temporary file " + wireText(path.string()) + " (" + std::strerror(error) + "). "
            + kTempFolderHint);
}

std::string runnerMessage(const ConsoleResult& result)
{
    char message[512];
    std::snprintf(
        message, sizeof message, "Error %X: %s", static_cast<unsigned>(result.errorCode), result.errorText.c_str());
    return message;
}

std::string runnerReason(const ConsoleResult& result)
{
    if (result.errorCode == ETIMEDOUT)
        return "The DFU tool did not finish within its time limit and was stopped. "
               "Check the logger's USB cable and power, then run the update again.";
    return "The DFU tool could not be started (" + result.errorText
        + "). The temporary folder may not allow running programs (mounted noexec): "
          "set TMPDIR to a folder that does.";
}

// The private directory of the run; it can fail like a temporary file.
std::unique_ptr<PrivateTempDir> makeFolder(const std::filesystem::path& parent)
{
    try {
        return std::make_unique<PrivateTempDir>(parent);
    } catch (const std::system_error& failure) {
        throw tempFileFailure(failure.what(), parent, failure.code().value());
    }
}

} // namespace

DfuToolRun::DfuToolRun(BootloaderLink& link, const UpdateRequest& request)
    : link_(link)
    , resources_(request.resources)
    , tempFolder_(request.tempFolder)
{
}

void DfuToolRun::runDfuTool(const EmbeddedImage& image)
{
    const auto folder = makeFolder(tempFolder_);
    const std::filesystem::path tool = folder->path() / kToolFile;
    const std::filesystem::path package = folder->path() / kPackageFile;
    saveResource("update_prog", tool);
    try {
        writeInflatedImage(image.storedBytes, image.storedSize, image.imageSize, package);
    } catch (const std::system_error& failure) {
        throw tempFileFailure(failure.what(), package, failure.code().value());
    }
    link_.passLineToModule();
    // The tool opens the port itself.
    link_.lendPortToChild();
    link_.clock().sleepMs(kToolStartWaitMs);
    runConsole({tool.string(), "--zel", "-cd", "0", "-p", link_.portPath(), "-pkg", package.string()});
}

bool DfuToolRun::saveResource(std::string_view resourceName, const std::filesystem::path& file)
{
    const auto bytes = findResource(resources_, resourceName);
    if (!bytes)
        throw EZel(cEX_OTHER, "no resource " + std::string(resourceName),
            "This program was built without its DFU tool; install a complete build.");
    const std::lock_guard lock(toolStartLock());
    CloseOnExecFile out(file, S_IRWXU);
    if (!out.write(bytes->data(), bytes->size()) || !out.close())
        throw tempFileFailure("cannot write " + file.string(), file, out.error());
    // Runnable by its owner whatever the umask says.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return true;
}

bool DfuToolRun::runConsole(const std::vector<std::string>& commandLine)
{
    // The splitter lives only while the tool runs, however the run ends.
    struct FilterRelease {
        std::unique_ptr<OutputFilter>& filter;
        ~FilterRelease() { filter.reset(); }
    } release{fOutFilter};
    OutputPipe output;
    fOutFilter
        = std::make_unique<OutputFilter>(output.readEnd(), [this](const std::string& line) { onToolLine(line); });
    ConsoleRunner runner(link_.clock());
    const ConsoleResult result = runner.run(
        commandLine, output, [this] { onToolWork(); }, [this] { onToolComplete(); });
    if (!result.ok)
        throw EZel(cEX_OTHER, runnerMessage(result), runnerReason(result));
    return true;
}

void DfuToolRun::onToolWork()
{
    fOutFilter->readAvailable();
}

// A line is the tool's bytes: a progress line is read from them as they are
// (blanks and control characters part its fields); any other line is made
// text for the report, since nothing holds the tool to UTF-8 without control
// characters.
void DfuToolRun::onToolLine(const std::string& line)
{
    std::int32_t done = 0;
    std::int32_t total = 0;
    if (parseProgress(line, done, total)) {
        link_.programmingBegan();
        link_.reportProgress(done, total);
        wholeImageSent_ = total > 0 && done == total;
    } else {
        link_.post({cEV_TEXT, 0, wireText(line), {}});
    }
}

void DfuToolRun::onToolComplete()
{
    fOutFilter->flush();
    link_.post({cEV_TEXT, 0, "complete", {}});
}

} // namespace zel
