// zel-ble-dfu as a process, as the updater runs it, against the simulated
// module bootloader on a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dfu/package_files.h"
#include "tests/dfu/pty_dfu_target.h"
#include "tests/sim/dfu_requests.h"
#include "tests/support/child_process.h"
#include "tools/ble-dfu/dfu_package.h"

namespace zel::dfu {
namespace {

using test::ChildProcess;
namespace fs = std::filesystem;

// Runs the program named by ZEL_BLE_DFU as a child process and judges it from outside, by exit
// status, output lines and the state of the simulated target. A test sets up the target and its
// package files first, because the command line needs their paths, then waits for the tool to exit
// before it reads the output. Status 0 goes with written firmware, 1 with a run that failed and 2
// with a command line the tool refuses.
const std::string kTool = ZEL_BLE_DFU;

class PackageFile {
public:
    explicit PackageFile(std::size_t firmwareSize)
    {
        // A folder with a blank in its name, as a user's temporary folder may have.
        std::string pattern = (fs::temp_directory_path() / "dfu tool-XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to
        // be a writable string.
        dir_ = mkdtemp(pattern.data());
        const test::Bytes firmware = test::testFirmware(firmwareSize);
        // path() is built from dir_, so the package can be written only after the folder has been
        // made.
        writeDfuPackage(path(), test::initPacketFor(firmware), firmware);
    }
    ~PackageFile() { fs::remove_all(dir_); }
    // The tool prints this file name in its first line, so the expected "Package zel_data.zip"
    // texts depend on it.
    std::string path() const { return (dir_ / "zel_data.zip").string(); }

private:
    fs::path dir_;
};

// The lines without their CR, after checking that each had one.
std::vector<std::string> linesOf(const ChildProcess& tool)
{
    std::vector<std::string> lines;
    for (const auto& line : tool.lines()) {
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "not ended by CR LF: " << line;
        // A line that failed the check still loses its last character; an empty one is kept as it
        // is.
        lines.push_back(line.empty() ? line : line.substr(0, line.size() - 1));
    }
    return lines;
}

// Takes "4096/20000" but neither "/20000" nor "4096/", since digits must stand on both sides of
// the slash. The character check rejects text that merely contains a slash, such as a path.
bool isProgress(const std::string& line)
{
    const auto slash = line.find('/');
    return slash != std::string::npos && slash > 0 && slash + 1 < line.size()
        && line.find_first_not_of("0123456789/") == std::string::npos;
}

TEST(DfuToolProcess, ProgramsTheModuleWithTheUpdatersCommandLine)
{
    test::PtyDfuTarget target(test::kModuleHwVersion, {});
    const PackageFile package(20000);
    ChildProcess tool(kTool, {"--zel", "-cd", "0", "-p", target.portPath(), "-pkg", package.path()});
    ASSERT_EQ(tool.wait(), 0) << tool.errors();
    EXPECT_EQ(tool.errors(), "");
    const auto lines = linesOf(tool);
    ASSERT_GE(lines.size(), 4u);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the size of
    // the init packet that follows is left open.
    EXPECT_EQ(lines[0].rfind("Package zel_data.zip: init packet ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(", firmware 20000 bytes"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "Connected, protocol version 1, MTU 131");
    std::vector<std::string> progress;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(progress), isProgress);
    // One line before any data, then one per 4096 bytes. The last step is the remainder: 20000 - 4
    // * 4096 = 3616 bytes after 16384.
    EXPECT_EQ(progress,
        (std::vector<std::string>{"0/20000", "4096/20000", "8192/20000", "12288/20000", "16384/20000", "20000/20000"}));
    EXPECT_EQ(lines.back(), "Firmware written");
    EXPECT_TRUE(target.accepted());
    // The target counts and ignores bytes sent at another baud rate, so zero means that the tool
    // had set the DFU rate before its first byte.
    EXPECT_EQ(target.wrongBaudBytes(), 0u);
}

TEST(DfuToolProcess, ARefusedRequestEndsWithAnErrorLineAndStatusOne)
{
    sim::DfuFaults faults;
    // In steps of 4096, 10000 bytes make objects of 4096, 4096 and 1808 bytes, so the fault hits
    // in the middle of the transfer, after one object has gone through.
    faults.failDataObject = 2;
    faults.failStep = sim::DfuFaults::Step::Create;
    faults.repeat = true;
    test::PtyDfuTarget target(test::kModuleHwVersion, faults);
    const PackageFile package(10000);
    // The same options as in the successful run but in another order, which the tool has to accept
    // too.
    ChildProcess tool(kTool, {"-p", target.portPath(), "-pkg", package.path(), "-cd", "0", "--zel"});
    EXPECT_EQ(tool.wait(), 1);
    const auto lines = linesOf(tool);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error: create request failed: operation failed");
    EXPECT_FALSE(target.accepted());
    // The error line belongs to the normal output, checked above; the error stream stays empty.
    EXPECT_EQ(tool.errors(), "");
}

TEST(DfuToolProcess, AMissingPackageOrPortOrABadCommandLineEndsWithAnErrorLine)
{
    test::PtyDfuTarget target(test::kModuleHwVersion, {});
    const PackageFile package(100);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    };
    // The first line shows how far the tool came. With a missing port it has already reported the
    // package, so the package is read before the port is opened. With status 2 the error comes
    // first and the usage text last.
    const Case cases[] = {
        {{"--zel", "-cd", "0", "-p", target.portPath(), "-pkg", package.path() + ".missing"}, 1,
            "Error: can't open package "},
        {{"--zel", "-cd", "0", "-p", "/dev/null-port-missing", "-pkg", package.path()}, 1, "Package zel_data.zip"},
        {{"--zel", "-cd", "0", "-p", target.portPath()}, 2, "Error: no package given (-pkg)"},
        {{"--zel", "-x", "-p", target.portPath(), "-pkg", package.path()}, 2, "Error: unknown option -x"},
    };
    for (const auto& c : cases) {
        ChildProcess tool(kTool, c.args);
        EXPECT_EQ(tool.wait(), c.status);
        const auto lines = linesOf(tool);
        // Fatal, because front() and back() of an empty vector are undefined; it also ends the
        // test without the remaining cases.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().rfind(c.firstLine, 0), 0u) << lines.front();
        EXPECT_EQ(lines.back().rfind(c.status == 2 ? "Usage: zel-ble-dfu" : "Error: ", 0), 0u) << lines.back();
    }
    EXPECT_EQ(target.wrongBaudBytes(), 0u);
}

TEST(DfuToolProcess, ABadPackageEndsWithOneErrorLineAndStatusOne)
{
    test::PtyDfuTarget target(test::kModuleHwVersion, {});
    const test::TempDir dir;
    const test::Bytes firmware = test::testFirmware(5000);
    // Kept in memory so that one case can write just its first half. A zip's directory stands at
    // its end, so that half has none.
    const test::Bytes archive = dfuPackageBytes(test::initPacketFor(firmware), firmware);
    const std::string manifest = R"({"manifest": {"application": {"bin_file": "app.bin", "dat_file": "app.dat"}}})";
    // An init packet one byte longer than the target's command object may be.
    test::Bytes longInit = test::initPacketFor(firmware);
    // The limit is 512 bytes, so this makes 513, the two numbers the expected error names.
    longInit.resize(sim::kDfuCommandMaxSize + 1);
    const auto write = [&](const std::string& name, const test::Bytes& bytes) {
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is returned.
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir.file(name);
    };
    const auto zip = [&](const std::string& name, const test::ZipEntries& entries) {
        // libzip reads the entry buffers only in zip_close, inside writeZip, so the entries have
        // to live until this call returns.
        test::writeZip(dir.file(name), entries);
        return dir.file(name);
    };
    struct Case {
        const char* what;
        std::string package;
        std::string error;
    };
    // Building this array writes the files, so all of them exist before the first run. The archive
    // for app.dat lacks app.bin as well, yet the error must name app.dat: the init packet is
    // looked up first. In "{manifest}" the parser stops at the m, hence column 2.
    const Case cases[] = {
        {"no zip at all", write("text.zip", test::bytesOf("this is no zip archive")),
            "Error: can't open package " + dir.file("text.zip") + ": Not a zip archive"},
        {"the first half of a package",
            write("half.zip", test::Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2))),
            "Error: can't open package " + dir.file("half.zip") + ": "},
        {"the manifest names a firmware the zip lacks",
            zip("nobin.zip", {{"manifest.json", test::bytesOf(manifest)}, {"app.dat", test::Bytes{1}}}),
            "Error: package holds no app.bin"},
        {"the manifest names an init packet the zip lacks",
            zip("nodat.zip", {{"manifest.json", test::bytesOf(manifest)}, {"application.bin", firmware}}),
            "Error: package holds no app.dat"},
        {"the manifest is no JSON", zip("nojson.zip", {{"manifest.json", test::bytesOf("{manifest}")}}),
            "Error: manifest.json is no valid JSON (parse error at line 1, column 2: "},
        {"an init packet larger than the target takes",
            zip("longinit.zip",
                {{"manifest.json", test::bytesOf(manifest)}, {"app.dat", longInit}, {"app.bin", firmware}}),
            "Error: the init packet of 513 bytes is larger than the target takes (512 bytes)"},
    };
    for (const auto& c : cases) {
        ChildProcess tool(kTool, {"--zel", "-cd", "0", "-p", target.portPath(), "-pkg", c.package});
        EXPECT_EQ(tool.wait(), 1) << c.what;
        EXPECT_EQ(tool.errors(), "") << c.what;
        const auto lines = linesOf(tool);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back().rfind(c.error, 0), 0U) << c.what << ": " << lines.back();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.rfind("Error: ", 0) == 0; }),
            1)
            << c.what;
    }
    // One target serves all the cases, so this single check covers every run.
    EXPECT_FALSE(target.accepted());
}

} // namespace
} // namespace zel::dfu
