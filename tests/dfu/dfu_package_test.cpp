// The DFU package: its manifest and the zip archive around it.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/dfu_requests.h"
#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/ble-dfu/package_manifest.h"

namespace zel::dfu {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "dfu-package-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

Bytes bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A zip archive with exactly these entries, stored uncompressed.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& entries)
{
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::string errorOf(const std::string& path)
{
    try {
        readDfuPackage(path);
    } catch (const DfuError& error) {
        return error.what();
    }
    return "no error";
}

const std::string kManifest = R"({"manifest": {"application": {"bin_file": "app.bin", "dat_file": "app.dat"}}})";

TEST(DfuPackage, WrittenPackageReadsBack)
{
    TempDir dir;
    const Bytes firmware = test::testFirmware(70000);
    const Bytes init{0x12, 0x34, 0xC0, 0xDB};
    writeDfuPackage(dir.file("zel_data.zip"), init, firmware);
    const DfuPackage package = readDfuPackage(dir.file("zel_data.zip"));
    EXPECT_EQ(package.initPacket, init);
    EXPECT_EQ(package.firmware, firmware);
}

TEST(DfuPackage, InMemoryPackageIsAZipArchive)
{
    const Bytes bytes = dfuPackageBytes(Bytes{1}, Bytes{2, 3});
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{'P', 'K', 3, 4}));
}

TEST(DfuPackage, ReadsAPackageWithOtherNames)
{
    TempDir dir;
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
        {"oversize firmware",
            {{"manifest.json", bytesOf(kManifest)}, {"app.dat", Bytes{1}}, {"app.bin", Bytes(kMaxPackageEntry + 1)}},
            "package entry app.bin is larger than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeZip(dir.file("p.zip"), c.entries);
        EXPECT_EQ(errorOf(dir.file("p.zip")).substr(0, c.error.size()), c.error) << c.what;
    }
}

TEST(DfuPackage, ADamagedEntryIsRefused)
{
    TempDir dir;
    Bytes firmware(70000);
    std::uint32_t state = 1;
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
    const char byte = static_cast<char>(file.get() ^ 0x5A);
    file.seekp(middle);
    file.put(byte);
    file.close();
    EXPECT_EQ(errorOf(path), "package entry application.bin is damaged");
}

TEST(DfuPackage, AFileThatIsNoArchiveIsRefused)
{
    TempDir dir;
    std::ofstream(dir.file("p.zip")) << "this is no zip archive";
    EXPECT_EQ(errorOf(dir.file("p.zip")).rfind("can't open package", 0), 0u);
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
    const ApplicationFiles files{"a \"quoted\" \\ name.bin", "tab\tname.dat"};
    const ApplicationFiles read = parseManifest(manifestJson(files));
    EXPECT_EQ(read.binFile, files.binFile);
    EXPECT_EQ(read.datFile, files.datFile);
}

TEST(PackageManifest, RefusesTextThatIsNoJson)
{
    const char* broken[] = {
        "",
        R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat",}}})",
        R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}})",
        R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat}}})",
        R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}}, "v": 01})",
        R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a\q.dat"}}})",
        R"({"manifest": {"application": {"bin_file": "a.bin", "dat_file": "a.dat"}}} trailing)",
        R"({"manifest": {"application": {"bin_file": 'a.bin', "dat_file": "a.dat"}}})",
    };
    for (const char* text : broken)
        EXPECT_THROW(parseManifest(text), DfuError) << text;
}

TEST(PackageManifest, RefusesDeepNesting)
{
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_THROW(parseManifest(deep), DfuError);
}

TEST(PackageManifest, NamesTheMissingFile)
{
    EXPECT_THROW(parseManifest(R"({"manifest": {"application": {"bin_file": "a.bin"}}})"), DfuError);
    EXPECT_THROW(parseManifest(R"({"manifest": {"application": {"dat_file": "a.dat", "bin_file": ""}}})"), DfuError);
}

} // namespace
} // namespace zel::dfu
