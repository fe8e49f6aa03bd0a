#include "catalogue/image_store.h"

#include <gtest/gtest.h>

#define ZLIB_CONST
#include <zlib.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "tests/support/header_print.h"
#include "tools/logger-sim/esp32_image.h"

namespace zel {

namespace {

const TBl3FileHeader kWlanFirmware{.zel_class = 26153,
    .zel_verH = 1,
    .zel_verL = 10,
    .zel_platform = 18,
    .zel_print = 31,
    .zel_date = "01.07.2021 11:50:27",
    .zel_bl = 4,
    .zel_bl_ver = 0};
// As if read from a firmware header text.
const TBl3FileHeader kHeaderRead{.zel_class = 26153,
    .zel_verH = 1,
    .zel_verL = 11,
    .zel_platform = 18,
    .zel_print = 32,
    .zel_date = "02.03.2022 08:00:00",
    .zel_bl = 5,
    .zel_bl_ver = 2};

// Matches no device: class, platform and print 0xFFFF, the rest default.
TBl3FileHeader noImageHeader()
{
    TBl3FileHeader header;
    header.zel_class = header.zel_platform = header.zel_print = 0xFFFF;
    return header;
}

// What getImage yields for one index.
struct Slot {
    bool found = false;
    TBl3FileHeader header;
    std::int32_t imageSize = 0;
    std::int32_t storedSize = 0;
    const std::uint8_t* storedBytes = nullptr;
};

// Calls getImage with outputs full of leftovers, as a caller reusing its
// variables would pass them, so the results show what getImage sets itself.
Slot fetch(const ImageStore& store, int index)
{
    static const std::uint8_t leftover = 0;
    Slot slot{false, kWlanFirmware, -1, -1, &leftover};
    slot.found = store.getImage(index, slot.header, slot.imageSize, slot.storedSize, slot.storedBytes);
    return slot;
}

// A store of the images compiled in, with an empty file slot.
Slot fetch(int index)
{
    return fetch(ImageStore(), index);
}

using ImageStoreTest = ::testing::Test;

TEST_F(ImageStoreTest, HoldsTheOneEmbeddedImageUnlessGivenOthers)
{
    EXPECT_EQ(ImageStore().getImageCount(), 1);
    EXPECT_EQ(ImageStore().fileHeader(), TBl3FileHeader{});
}

TEST_F(ImageStoreTest, ImageOneIsTheWlanFirmware)
{
    const Slot slot = fetch(1);
    ASSERT_TRUE(slot.found);
    EXPECT_EQ(slot.header, kWlanFirmware);
    EXPECT_EQ(slot.imageSize, 784724);
    EXPECT_EQ(slot.storedSize, 484241);
    EXPECT_NE(slot.storedBytes, nullptr);
}

TEST_F(ImageStoreTest, FileSlotBeforeAnyHeaderReadIsEmpty)
{
    const Slot slot = fetch(0);
    ASSERT_TRUE(slot.found);
    EXPECT_EQ(slot.header, TBl3FileHeader{});
    EXPECT_TRUE(slot.header.zel_date.empty());
    EXPECT_EQ(slot.imageSize, 0);
    EXPECT_EQ(slot.storedSize, 0);
    EXPECT_EQ(slot.storedBytes, nullptr);
}

TEST_F(ImageStoreTest, IndexWithoutImageFailsWithNoImageValues)
{
    for (const int index : {2, -1}) {
        SCOPED_TRACE(index);
        const Slot slot = fetch(index);
        EXPECT_FALSE(slot.found);
        EXPECT_EQ(slot.header, noImageHeader());
        EXPECT_EQ(slot.imageSize, 0);
        EXPECT_EQ(slot.storedSize, 0);
        EXPECT_EQ(slot.storedBytes, nullptr);
    }
}

TEST_F(ImageStoreTest, FileSlotYieldsHeaderReadWithoutBytes)
{
    const ImageStore store(embeddedImages(), kHeaderRead);
    const Slot file = fetch(store, 0);
    ASSERT_TRUE(file.found);
    EXPECT_EQ(file.header, kHeaderRead);
    EXPECT_EQ(file.imageSize, 0);
    EXPECT_EQ(file.storedSize, 0);
    EXPECT_EQ(file.storedBytes, nullptr);

    const Slot embedded = fetch(store, 1);
    EXPECT_EQ(embedded.header, kWlanFirmware);
    EXPECT_EQ(embedded.storedBytes, embeddedImages()[0].storedBytes);
}

TEST_F(ImageStoreTest, FileHeaderCanBeSetLater)
{
    ImageStore store;
    store.setFileHeader(kHeaderRead);
    EXPECT_EQ(store.fileHeader(), kHeaderRead);
    EXPECT_EQ(fetch(store, 0).header, kHeaderRead);
    // Another store is not touched by it.
    EXPECT_EQ(fetch(0).header, TBl3FileHeader{});
}

TEST_F(ImageStoreTest, GetImageHeaderIsTheHeaderOfGetImage)
{
    const ImageStore store(embeddedImages(), kHeaderRead);
    for (const int index : {-1, 0, 1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(store.getImageHeader(index), fetch(store, index).header);
    }
}

TEST_F(ImageStoreTest, ServesTheImagesItIsGiven)
{
    static const std::uint8_t first[] = {0x78, 0x9C};
    static const std::uint8_t second[] = {0x78, 0xDA, 0x01};
    TBl3FileHeader kindFive = kWlanFirmware;
    kindFive.zel_bl = 5;
    const EmbeddedImage images[] = {{kWlanFirmware, 100, 2, first}, {kindFive, 200, 3, second}};

    const ImageStore store(images);
    EXPECT_EQ(store.getImageCount(), 2);
    const Slot slot = fetch(store, 2);
    ASSERT_TRUE(slot.found);
    EXPECT_EQ(slot.header, kindFive);
    EXPECT_EQ(slot.imageSize, 200);
    EXPECT_EQ(slot.storedSize, 3);
    EXPECT_EQ(slot.storedBytes, second);
    EXPECT_FALSE(fetch(store, 3).found);

    // The store of the images compiled in is not changed by it.
    EXPECT_EQ(ImageStore().getImageCount(), 1);
    EXPECT_EQ(fetch(2).found, false);
}

// --- The embedded firmware itself -----------------------------------------

struct Inflated {
    std::vector<std::uint8_t> bytes;
    int status = Z_OK;
    uInt leftOver = 0; // input bytes after the end of the stream
};

// Inflates in one go into room for one byte more than expected, so an image
// that inflates too far shows up in the size.
Inflated inflateStream(std::span<const std::uint8_t> stream, std::size_t expectedSize)
{
    Inflated result;
    result.bytes.resize(expectedSize + 1);
    z_stream z{};
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = result.bytes.data();
    z.avail_out = static_cast<uInt>(result.bytes.size());
    if (inflateInit(&z) != Z_OK)
        return result;
    result.status = inflate(&z, Z_FINISH);
    result.leftOver = z.avail_in;
    result.bytes.resize(z.total_out);
    inflateEnd(&z);
    return result;
}

const EmbeddedImage& wlanFirmware()
{
    return embeddedImages()[0];
}

TEST(EmbeddedFirmware, StoredBytesAreOneZlibStreamOfTheImageSize)
{
    const EmbeddedImage& image = wlanFirmware();
    const auto inflated = inflateStream(
        {image.storedBytes, static_cast<std::size_t>(image.storedSize)}, static_cast<std::size_t>(image.imageSize));
    EXPECT_EQ(inflated.status, Z_STREAM_END);
    EXPECT_EQ(inflated.leftOver, 0u);
    EXPECT_EQ(inflated.bytes.size(), 784724u);
}

TEST(EmbeddedFirmware, InflatesToAValidEsp32ApplicationImage)
{
    const EmbeddedImage& stored = wlanFirmware();
    const auto inflated = inflateStream(
        {stored.storedBytes, static_cast<std::size_t>(stored.storedSize)}, static_cast<std::size_t>(stored.imageSize));
    ASSERT_EQ(inflated.bytes.size(), static_cast<std::size_t>(stored.imageSize));
    EXPECT_EQ(inflated.bytes[8], 0xEE); // WP pin: not used
    EXPECT_EQ(sim::esp32ImageFault(inflated.bytes), "");
}

} // namespace
} // namespace zel
