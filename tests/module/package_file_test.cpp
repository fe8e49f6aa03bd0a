#include "module/package_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/private_temp_dir.h"
#include "tests/support/zlib_bytes.h"

namespace zel {
namespace {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes that do not repeat in a short pattern, so the stream has some length.
std::vector<std::uint8_t> samplePackage()
{
    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

class PackageFileTest : public ::testing::Test {
protected:
    void write(const std::vector<std::uint8_t>& bytes, std::int32_t size, std::int32_t inflatedSize)
    {
        writeInflatedImage(bytes.data(), size, inflatedSize, file);
    }

    std::vector<std::uint8_t> plain = samplePackage();
    std::vector<std::uint8_t> stored = test::deflated(plain);
    std::int32_t storedSize = static_cast<std::int32_t>(stored.size());
    std::int32_t imageSize = static_cast<std::int32_t>(plain.size());
    PrivateTempDir temp;
    std::filesystem::path file = temp.path() / "zel_data.zip";
};

TEST_F(PackageFileTest, ReceivesTheInflatedImageReplacingAnOldFile)
{
    std::ofstream(file) << std::string(200000, 'o');
    write(stored, storedSize, imageSize);
    EXPECT_EQ(fileBytes(file), plain);
}

struct Damage {
    const char* name;
    std::int32_t storedDelta; // to the stored size handed over
    std::int32_t imageDelta; // to the image size handed over
    bool appendGarbage; // bytes after the stream's end, counted in
};

class DamagedPackages : public PackageFileTest, public ::testing::WithParamInterface<Damage> { };

TEST_P(DamagedPackages, AreRefused)
{
    std::vector<std::uint8_t> bytes = stored;
    std::int32_t size = storedSize + GetParam().storedDelta;
    if (GetParam().appendGarbage) {
        bytes.insert(bytes.end(), {1, 2, 3});
        size += 3;
    }
    EXPECT_THROW(write(bytes, size, imageSize + GetParam().imageDelta), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(PackageFile, DamagedPackages,
    ::testing::Values(Damage{"StreamCutShort", -10, 0, false}, Damage{"ImageSmallerThanSaid", 0, 1, false},
        Damage{"ImageLargerThanSaid", 0, -1, false}, Damage{"BytesAfterTheEnd", 0, 0, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PackageFileTest, NeverReadsBeyondTheStoredBytes)
{
    // The stored bytes end exactly at the end of an allocation of their own:
    // AddressSanitizer catches a read past it. Cut short, the stream must be
    // refused, not completed from whatever follows.
    const std::int32_t cut = storedSize / 2;
    const auto exact = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(cut));
    std::copy_n(stored.begin(), cut, exact.get());
    EXPECT_THROW(writeInflatedImage(exact.get(), cut, imageSize, file), std::runtime_error);
}

TEST_F(PackageFileTest, NoStoredBytesAreRefused)
{
    EXPECT_THROW(writeInflatedImage(nullptr, 0, imageSize, file), std::runtime_error);
}

} // namespace
} // namespace zel
