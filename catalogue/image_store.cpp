#include "catalogue/image_store.h"

namespace zel {

TBl3FileHeader fileHeader;
std::atomic<int> selectedImage{-1};

namespace {

std::span<const EmbeddedImage>& catalogue()
{
    static std::span<const EmbeddedImage> images = embeddedImages();
    return images;
}

} // namespace

int getImageCount()
{
    return static_cast<int>(catalogue().size());
}

bool getImage(int index, TBl3FileHeader& header, std::int32_t& imageSize, std::int32_t& storedSize,
    const std::uint8_t*& storedBytes)
{
    header = TBl3FileHeader{};
    header.zel_class = header.zel_platform = header.zel_print = 0xFFFF;
    imageSize = storedSize = 0;
    storedBytes = nullptr;
    if (index == 0) {
        header = fileHeader;
        return true;
    }
    if (index < 1 || index > getImageCount())
        return false;
    const EmbeddedImage& image = catalogue()[static_cast<std::size_t>(index - 1)];
    header = image.header;
    imageSize = image.imageSize;
    storedSize = image.storedSize;
    storedBytes = image.storedBytes;
    return true;
}

TBl3FileHeader getImageHeader(int index)
{
    TBl3FileHeader header;
    std::int32_t imageSize = 0;
    std::int32_t storedSize = 0;
    const std::uint8_t* storedBytes = nullptr;
    getImage(index, header, imageSize, storedSize, storedBytes);
    return header;
}

void setImageCatalogue(std::span<const EmbeddedImage> images)
{
    catalogue() = images;
}

} // namespace zel
