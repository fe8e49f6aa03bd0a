/*
 * Looks up firmware images by an index that runs one ahead of the position in the span, because
 * index 0 stands for the file header. Only the span is held, so the array behind it must outlive
 * the store.
 */
#include "catalogue/image_store.h"

#include <utility>

namespace zel {

ImageStore::ImageStore(std::span<const EmbeddedImage> images, TBl3FileHeader fileHeader)
    : images_(images)
    , fileHeader_(std::move(fileHeader))
{
}

int ImageStore::getImageCount() const
{
    return static_cast<int>(images_.size());
}

bool ImageStore::getImage(int index, TBl3FileHeader& header, std::int32_t& imageSize, std::int32_t& storedSize,
    const std::uint8_t*& storedBytes) const
{
    header = TBl3FileHeader{};
    header.zel_class = header.zel_platform = header.zel_print = 0xFFFF;
    imageSize = storedSize = 0;
    storedBytes = nullptr;
    if (index == 0) {
        header = fileHeader_;
        return true;
    }
    if (index < 1 || index > getImageCount())
        return false;
    // Index 1 is images_[0]; the range check above keeps the subtraction from going negative
    // before the cast.
    const EmbeddedImage& image = images_[static_cast<std::size_t>(index - 1)];
    header = image.header;
    imageSize = image.imageSize;
    storedSize = image.storedSize;
    storedBytes = image.storedBytes;
    return true;
}

TBl3FileHeader ImageStore::getImageHeader(int index) const
{
    TBl3FileHeader header;
    std::int32_t imageSize = 0;
    std::int32_t storedSize = 0;
    const std::uint8_t* storedBytes = nullptr;
    // The result needs no test: for an unknown index getImage has already put the 0xFFFF record in
    // header.
    getImage(index, header, imageSize, storedSize, storedBytes);
    return header;
}

} // namespace zel
