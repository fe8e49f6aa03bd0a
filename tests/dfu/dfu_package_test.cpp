// The DFU package: its manifest and the zip archive around it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/dfu/package_files.h"
#include "tests/sim/dfu_requests.h"
#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/ble-dfu/package_manifest.h"

namespace zel::dfu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::bytesOf;
using test::TempDir;
using test::writeZip;

// Returns "no error" when the package is read without a fault, so a test that expects a refusal
// fails with a readable comparison.
std::string errorOf(const std::string& path)
{
    try {
        readDfuPackage(path);
    } catch (const DfuError& error) {
        return error.what();
    }
    return "no error";
}

// The entry names differ from the application.bin that writeDfuPackage uses, so packages built
// with this manifest show that the reader goes by the manifest and not by fixed names.
const std::string kManifest = R"({"manifest": {"application": {"bin_file": "app.bin", "dat_file": "app.dat"}}})";

TEST(DfuPackage, WrittenPackageReadsBack)
{
    TempDir dir;
    // 70000 bytes are more than a 16-bit size can hold.
    const Bytes firmware = test::testFirmware(70000);
    // 0xC0 and 0xDB have a special meaning in SLIP framing. In the package they are plain data and
    // must come back unchanged.
    const Bytes init{0x12, 0x34, 0xC0, 0xDB};
    writeDfuPackage(dir.file("zel_data.zip"), init, firmware);
    const DfuPackage package = readDfuPackage(dir.file("zel_data.zip"));
    EXPECT_EQ(package.initPacket, init);
    EXPECT_EQ(package.firmware, firmware);
}

TEST(DfuPackage, InMemoryPackageIsAZipArchiveThatReadsBack)
{
    const Bytes bytes = dfuPackageBytes(Bytes{1}, Bytes{2, 3});
    // Has to be an ASSERT, because the next line reads four bytes from the start.
    ASSERT_GE(bytes.size(), 4u);
    // "PK", 3, 4 is the signature of a zip entry's local header, with which an archive that holds
    // entries begins.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{'P', 'K', 3, 4}));
    const DfuPackage package = dfuPackageFromBytes(bytes);
    EXPECT_EQ(package.initPacket, Bytes{1});
    EXPECT_EQ(package.firmware, (Bytes{2, 3}));
}

TEST(DfuPackage, BytesThatAreNoWholeArchiveAreRefused)
{
    const Bytes archive = dfuPackageBytes(Bytes{1, 2, 3}, test::testFirmware(5000));
    // Text, the first half of an archive, and an archive short of its last byte. A zip archive
    // ends with the record that leads to its directory, so even one missing byte there must be
    // noticed.
    const Bytes cases[] = {
        bytesOf("this is no zip archive"),
        Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2)),
        Bytes(archive.begin(), archive.end() - 1),
    };
    for (const Bytes& bytes : cases) {
        // errorOf() takes a path, so the same catch is written out here for a package in memory.
        std::string error = "no error";
        try {
            dfuPackageFromBytes(bytes);
        } catch (const DfuError& e) {
            error = e.what();
        }
        EXPECT_EQ(error.rfind("can't open package: ", 0), 0U) << bytes.size() << " bytes: " << error;
    }
}

TEST(DfuPackage, ReadsAPackageWithOtherNames)
{
    TempDir dir;
    // The init packet stands before the firmware and an unrelated entry follows, so neither the
    // position nor the number of entries may matter.
    writeZip(dir.file("p.zip"),
        {{"manifest.json", bytesOf(kManifest)}, {"app.dat", Bytes{9, 8}}, {"app.bin", Bytes{1, 2, 3}},
            {"readme.txt", bytesOf("other entries are ignored")}});
    const DfuPackage package = readDfuPackage(dir.file("p.zip"));
    EXPECT_EQ(package.initPacket, (Bytes{9, 8}));
    EXPECT_EQ(package.firmware, (Bytes{1, 2, 3}));
}

TEST(DfuPackage, FaultyPackagesAreRefusedWithTheirFault)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> entries;
        std::string error;
    };
    // Each case has one fault. The oversize manifest is valid JSON followed by spaces, which JSON
    // allows, so only its size can be the reason for the refusal; the oversize firmware is one
    // byte over its limit.
    const Case cases[] = {
        {"no manifest", {{"app.dat", Bytes{1}}, {"app.bin", Bytes{1}}}, "package holds no manifest.json"},
        {"no firmware", {{"manifest.json", bytesOf(kManifest)}, {"app.dat", Bytes{1}}}, "package holds no app.bin"},
        {"no init packet", {{"manifest.json", bytesOf(kManifest)}, {"app.bin", Bytes{1}}}, "package holds no app.dat"},
        {"empty firmware", {{"manifest.json", bytesOf(kManifest)}, {"app.dat", Bytes{1}}, {"app.bin", Bytes{}}},
            "package entry app.bin is empty"},
        {"no application",
            {{"manifest.json", bytesOf(R"({"manifest": {"bootloader": {"bin_file": "b.bin", "dat_file": "b.dat"}}})")}},
            "manifest.json names no application"},
        {"manifest no JSON", {{"manifest.json", bytesOf("manifest: application")}}, "manifest.json is no valid JSON"},
        {"oversize manifest", {{"manifest.json", bytesOf(kManifest + std::string(kMaxManifestSize, ' '))}},
            "package entry manifest.json is larger than 65536 bytes"},
        {"oversize firmware",
            {{"manifest.json", bytesOf(kManifest)}, {"app.dat", Bytes{1}}, {"app.bin", Bytes(kMaxPackageEntry + 1)}},
            "package entry app.bin is larger than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeZip(dir.file("p.zip"), c.entries);
        // Only the beginning is compared, because a message may go on after the expected text, as
        // the one for invalid JSON does with the position of the fault.
        EXPECT_EQ(errorOf(dir.file("p.zip")).substr(0, c.error.size()), c.error) << c.what;
    }
}

TEST(DfuPackage, ADamagedEntryIsRefused)
{
    TempDir dir;
    Bytes firmware(70000);
    std::uint32_t state = 1;
    // Pseudo-random bytes hardly compress, so the firmware takes up nearly the whole archive and
    // its middle is sure to lie in there. The generator wraps at 32 bits and gives the same bytes
    // on each run; the first is 0xC6, from bits 16 to 23 of 1103527590.
    for (auto& byte : firmware) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    const std::string path = dir.file("p.zip");
    writeDfuPackage(path, Bytes{1, 2, 3}, firmware);
    // The middle of the archive lies in the firmware's compressed bytes.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto middle = file.tellg() / 2;
    file.seekg(middle);
    // XOR with a value other than zero changes the byte whatever it was.
    const char byte = static_cast<char>(file.get() ^ 0x5A);
    // Reading moved the position on by one, so it is set back to change the same byte. A file
    // stream also needs a seek between reading and writing.
    file.seekp(middle);
    file.put(byte);
    // Closed before the check, so that the changed byte is in the file when the reader opens it.
    file.close();
    EXPECT_EQ(errorOf(path), "package entry application.bin is damaged");
}

TEST(DfuPackage, AFileThatIsNoArchiveIsRefused)
{
    TempDir dir;
    // The temporary stream closes the file at the end of this statement, before the next one reads
    // it.
    std::ofstream(dir.file("p.zip")) << "this is no zip archive";
    EXPECT_EQ(errorOf(dir.file("p.zip")).rfind("can't open package", 0), 0u);
    // A file that does not exist is reported with the same beginning as one that is no archive.
    EXPECT_EQ(errorOf(dir.file("missing.zip")).rfind("can't open package", 0), 0u);
}

TEST(PackageManifest, ReadsTheApplicationOfAFullManifest)
{
    const std::string json = R"({
        "manifest": {
            "dfu_version": 0.5,
            "softdevice": {"bin_file": "sd.bin", "dat_file": "sd.dat"},
            "application": {
                "bin_file": "nrf\u0035\u0032_app.bin",
                "dat_file": "dir\/app.dat",
                "info_read_only_metadata": {"bl_size": 0, "sd_size": -1.5e3},
                "flags": [true, false, null, {"x": "y"}, ["nested"]]
            }
        }
    })";
    const ApplicationFiles files = parseManifest(json);
    EXPECT_EQ(files.binFile, "nrf52_app.bin");
    EXPECT_EQ(files.datFile, "dir/app.dat");
}

TEST(PackageManifest, WrittenManifestReadsBack)
{
    // Quotes, a backslash and a tab must be escaped in JSON, so this fails if the writer puts
    // names into the text as they are.
    const ApplicationFiles files{"a \"quoted\" \\ name.bin", "tab\tname.dat"};
    const ApplicationFiles read = parseManifest(manifestJson(files));
    EXPECT_EQ(read.binFile, files.binFile);
    EXPECT_EQ(read.datFile, files.datFile);
}

// The message of the DfuError that parseManifest throws; "no error" without one.
std::string manifestErrorOf(const std::string& text)
{
    try {
        parseManifest(text);
    } catch (const DfuError& error) {
        return error.what();
    }
    return "no error";
}

TEST(PackageManifest, RefusesTextThatIsNoJsonSayingWhereAndWhy)
{
    struct Case {
        std::string text;
        std::string line; // where the fault is
        std::string why;
    };
    // Most cases differ from a valid manifest in a single spot, such as a comma before a brace or
    // the number 01. The one with single quotes has its fault after a line break, which shows that
    // lines are counted.
    const Case cases[] = {
        {"", "line 1", "unexpected end of input"},
        {R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat",}}})", "line 1", "unexpected '}'"},
        {R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}})", "line 1",
            "unexpected end of input"},
        {R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat}}})", "line 1",
            "missing closing quote"},
        {R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}}, "v": 01})", "line 1",
            "unexpected number literal"},
        {R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a\q.dat"}}})", "line 1",
            "forbidden character after backslash"},
        {R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}}} trailing)", "line 1",
            "expected end of input"},
        {"{\"manifest\":\n {\"application\": {\"bin_file\": 'a.bin', \"dat_file\": \"a.dat\"}}}", "line 2",
            "invalid literal"},
        {"{\"manifest\": {\"application\": {\"bin_file\": \"\xFF.bin\", \"dat_file\": \"a.dat\"}}}", "line 1",
            "invalid string: ill-formed UTF-8 byte"},
    };
    for (const auto& c : cases) {
        const std::string error = manifestErrorOf(c.text);
        // The text stops after "column ", so the line is checked and the exact column is left
        // open.
        EXPECT_EQ(error.rfind("manifest.json is no valid JSON (parse error at " + c.line + ", column ", 0), 0U)
            << c.text << "\n"
            << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << "\n" << error;
    }
}

TEST(PackageManifest, RefusesDeepNestingBeforeBuildingIt)
{
    const std::string nested = R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}}})";
    // deep(2) gives "[[0]]": the depth is the number of arrays around the zero.
    const auto deep = [](int depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); };
    // 32 levels are still accepted as JSON, and the text then fails only because an array has no
    // application in it. One level more changes the error.
    EXPECT_EQ(manifestErrorOf(deep(32)), "manifest.json names no application");
    EXPECT_EQ(manifestErrorOf(deep(33)), "manifest.json is no valid manifest (nested more than 32 levels deep)");
    // These brackets are never closed, yet the depth is reported and not the missing end, so
    // parsing must stop at the limit.
    EXPECT_EQ(manifestErrorOf(std::string(1000000, '[')),
        "manifest.json is no valid manifest (nested more than 32 levels deep)");
    // substr(1) drops the opening brace of the valid manifest, which joins it to the object begun
    // here. The text names an application properly and is still refused for the depth of a member
    // that nobody needs.
    EXPECT_EQ(manifestErrorOf(R"({"x": )" + deep(40) + ", " + nested.substr(1)),
        "manifest.json is no valid manifest (nested more than 32 levels deep)");
}

TEST(PackageManifest, NamesWhatTheApplicationLacks)
{
    struct Case {
        std::string application;
        std::string error;
    };
    // An empty name and a number count as no name at all, while a name with a NUL in it gets an
    // error of its own. An application that is an array is treated like a missing one.
    const Case cases[] = {
        {R"("application": {"bin_file": "a.bin"})",
            "manifest.json names no init packet file (dat_file) for the application"},
        {R"("application": {"dat_file": "a.dat", "bin_file": ""})",
            "manifest.json names no firmware file (bin_file) for the application"},
        {R"("application": {"dat_file": "a.dat", "bin_file": 7})",
            "manifest.json names no firmware file (bin_file) for the application"},
        {R"("application": {"dat_file": "a\u0000.dat", "bin_file": "a.bin"})",
            "manifest.json names the init packet file (dat_file) with a NUL character in it"},
        {R"("application": ["a.bin", "a.dat"])", "manifest.json names no application"},
        {R"("bootloader": {"bin_file": "b.bin", "dat_file": "b.dat"})", "manifest.json names no application"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manifestErrorOf(R"({"manifest": {)" + c.application + "}}"), c.error) << c.application;
    // Here the outermost value is an array, so there is no member "manifest" to look up, and the
    // error is the same as for a missing application.
    EXPECT_EQ(manifestErrorOf(R"(["manifest"])"), "manifest.json names no application");
}

} // namespace
} // namespace zel::dfu
