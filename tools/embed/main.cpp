// zel-embed: compiles files into the updater at build time.
//
//   zel-embed catalogue MANIFEST OUTPUT.cpp DEPFILE
//       Reads the firmware manifest and writes the source of the firmware
//       catalogue (zel::embeddedImages()) with every listed image file, which
//       is looked up next to the manifest. DEPFILE names the manifest and the
//       image files, so the build reruns it when any of them changes.
//   zel-embed resource NAME INPUT OUTPUT.cpp
//       Writes a source defining std::span<const std::uint8_t> zel::NAME()
//       over the bytes of INPUT.
//
// Any flaw fails with a message and exit status 1, and leaves OUTPUT alone.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/embed/manifest.h"
#include "tools/embed/source_writer.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!fs::is_regular_file(path) || !in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes through a temporary file, so a failed run never leaves a partial
// output that the build would take as up to date.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::path temporary = path;
    temporary += ".tmp";
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + temporary.string());
    fs::rename(temporary, path);
}

std::string depfilePath(const fs::path& path)
{
    std::string escaped;
    for (const char c : fs::absolute(path).lexically_normal().string()) {
        if (c == ' ')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<zel::embed::StoredImage> loadImages(const fs::path& manifest)
{
    const auto text = readFile(manifest);
    std::vector<zel::embed::StoredImage> images;
    try {
        for (auto& image : zel::embed::parseManifest(std::string(text.begin(), text.end())))
            images.push_back({std::move(image), {}});
    } catch (const zel::embed::ManifestError& error) {
        throw std::runtime_error(manifest.string() + ": " + error.what());
    }
    for (auto& stored : images) {
        const auto path = manifest.parent_path() / stored.image.file;
        stored.bytes = readFile(path);
        if (stored.bytes.empty() || stored.bytes.size() > std::numeric_limits<std::int32_t>::max())
            throw std::runtime_error(
                path.string() + ": size " + std::to_string(stored.bytes.size()) + " cannot be an image");
    }
    return images;
}

void embedCatalogue(const fs::path& manifest, const fs::path& output, const fs::path& depfile)
{
    const auto images = loadImages(manifest);
    std::ostringstream source;
    zel::embed::writeCatalogueSource(source, images);
    std::string dependencies = depfilePath(output) + ": " + depfilePath(manifest);
    // Appended piece by piece: " " + depfilePath(...) makes gcc 12 warn falsely
    // with -Wrestrict at -O3 (see join() in manifest.cpp).
    for (const auto& stored : images) {
        dependencies += ' ';
        dependencies += depfilePath(manifest.parent_path() / stored.image.file);
    }
    writeFile(output, source.str());
    writeFile(depfile, dependencies + "\n");
}

void embedResource(const std::string& name, const fs::path& input, const fs::path& output)
{
    std::ostringstream source;
    zel::embed::writeResourceSource(source, name, readFile(input));
    writeFile(output, source.str());
}

int run(const std::vector<std::string>& args)
{
    if (args.size() == 4 && args[0] == "catalogue") {
        embedCatalogue(args[1], args[2], args[3]);
        return 0;
    }
    if (args.size() == 4 && args[0] == "resource") {
        embedResource(args[1], args[2], args[3]);
        return 0;
    }
    std::cerr << "usage: zel-embed catalogue MANIFEST OUTPUT.cpp DEPFILE\n"
                 "       zel-embed resource NAME INPUT OUTPUT.cpp\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run({argv + 1, argv + argc});
    } catch (const std::exception& error) {
        std::cerr << "zel-embed: " << error.what() << '\n';
        return 1;
    }
}
