// Feeds arbitrary DFU packages to the DFU tool's package reader
// (tools/ble-dfu/dfu_package.h: the zip archive through libzip, its
// manifest.json, the entries it names) and the init packet it holds to the
// init packet decoder, as the module's bootloader reads it. Reading must
// either give the package or throw DfuError; any other exception or a crash
// is a bug.
//
// The first input byte chooses how the rest is taken:
//   even  as the archive's bytes, as they lie in the package file;
//   odd   as the entries of an archive this target builds, so that the
//         manifest and the entry names vary while the archive stays whole:
//         the manifest.json text, then entries "name\0contents", all parted
//         by the bytes "\n--\n". A package read from it must be exactly the
//         two entries its manifest names.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/dfu_package.h"
#include "tools/ble-dfu/init_packet.h"
#include "tools/ble-dfu/package_manifest.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::map<std::string, Bytes>;

constexpr std::string_view kSeparator = "\n--\n";

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

Entries splitEntries(std::string_view rest)
{
    Entries entries;
    bool first = true;
    while (true) {
        const auto end = rest.find(kSeparator);
        const std::string_view piece = rest.substr(0, end);
        if (first) {
            entries["manifest.json"] = Bytes(piece.begin(), piece.end());
            first = false;
        } else {
            const auto nul = piece.find('\0');
            const std::string_view name = piece.substr(0, nul);
            const std::string_view contents
                = nul == std::string_view::npos ? std::string_view{} : piece.substr(nul + 1);
            entries[std::string(name)] = Bytes(contents.begin(), contents.end());
        }
        if (end == std::string_view::npos)
            return entries;
        rest.remove_prefix(end + kSeparator.size());
    }
}

// The archive of `entries`, stored uncompressed; nothing when libzip refuses one.
std::optional<Bytes> zipOf(const Entries& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target)
        return std::nullopt;
    const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(target, &zip_source_free);
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    if (!archive) {
        zip_source_free(target);
        return std::nullopt;
    }
    for (const auto& [name, contents] : entries) {
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            if (source && index < 0)
                zip_source_free(source);
            zip_discard(archive);
            return std::nullopt;
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return std::nullopt;
    }
    if (zip_source_open(target) != 0)
        return std::nullopt;
    Bytes bytes;
    std::uint8_t buffer[4096];
    zip_int64_t n = 0;
    while ((n = zip_source_read(target, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    zip_source_close(target);
    return bytes;
}

std::optional<zel::dfu::DfuPackage> readPackage(std::span<const std::uint8_t> archive)
{
    try {
        auto package = zel::dfu::dfuPackageFromBytes(archive);
        check(!package.initPacket.empty() && !package.firmware.empty());
        check(package.initPacket.size() <= zel::dfu::kMaxPackageEntry);
        check(package.firmware.size() <= zel::dfu::kMaxPackageEntry);
        (void)zel::dfu::decodeInitPacket(package.initPacket);
        return package;
    } catch (const zel::dfu::DfuError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        readPackage(rest);
        return 0;
    }
    const Entries entries = splitEntries(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    const auto archive = zipOf(entries);
    if (!archive)
        return 0;
    const auto package = readPackage(*archive);
    if (!package)
        return 0;
    // What was read is what the manifest names.
    const Bytes& manifest = entries.at("manifest.json");
    const auto files
        = zel::dfu::parseManifest(std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
    check(entries.contains(files.binFile) && entries.at(files.binFile) == package->firmware);
    check(entries.contains(files.datFile) && entries.at(files.datFile) == package->initPacket);
    return 0;
}
