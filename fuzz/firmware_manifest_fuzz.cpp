// Feeds arbitrary text to the reader of the firmware manifest that the build
// compiles into the program (tools/embed/manifest.h). Reading must either
// give at least one complete image or throw ManifestError naming the line;
// any other exception or a crash is a bug. The images it gives, written out
// as a manifest again, read back as the same images.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/embed/manifest.h"

namespace {

std::string manifestText(const std::vector<zel::embed::ManifestImage>& images)
{
    std::string text = "# written again\n";
    for (const auto& image : images) {
        const auto& h = image.header;
        text += "[image]\nfile = " + image.file + "\nclass = " + std::to_string(h.zel_class)
            + "\nversionH = " + std::to_string(h.zel_verH) + "\nversionL = " + std::to_string(h.zel_verL)
            + "\nplatform = " + std::to_string(h.zel_platform) + "\nprint = " + std::to_string(h.zel_print)
            + "\ndate = " + h.zel_date + "\nbootloader = " + std::to_string(h.zel_bl) + "\nbootloaderVersion = "
            + std::to_string(h.zel_bl_ver) + "\nimageSize = " + std::to_string(image.imageSize) + "\n\n";
    }
    return text;
}

bool sameImages(const std::vector<zel::embed::ManifestImage>& a, const std::vector<zel::embed::ManifestImage>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].file != b[i].file || a[i].header != b[i].header || a[i].imageSize != b[i].imageSize)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<zel::embed::ManifestImage> images;
    try {
        images = zel::embed::parseManifest(text);
    } catch (const zel::embed::ManifestError& error) {
        const std::string_view what = error.what();
        if (!what.starts_with("line ") && what != "no [image] block")
            __builtin_trap();
        return 0;
    }
    if (images.empty())
        __builtin_trap();
    for (const auto& image : images) {
        if (image.file.empty() || image.header.zel_date.empty() || image.imageSize < 1)
            __builtin_trap();
    }
    if (!sameImages(zel::embed::parseManifest(manifestText(images)), images))
        __builtin_trap();
    return 0;
}
