/*
 * Turns zip packages into an init packet and firmware, and back, through libzip. Both ways of
 * opening an archive end in readPackage, which takes the manifest first because it names the other
 * two entries. Writing runs through a memory buffer: entries are registered, zip_close produces
 * the archive, and sourceBytes reads it back before a file is touched. libzip handles have owners
 * here, and a source changes owner only when the call taking it succeeds, so the failure paths
 * free it themselves.
 */
#include "tools/ble-dfu/dfu_package.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "tools/ble-dfu/dfu_error.h"
#include "tools/ble-dfu/package_manifest.h"

namespace zel::dfu {

namespace {

constexpr const char* kManifestName = "manifest.json";

struct ArchiveCloser {
    // Closes without writing changes, which fits archives opened only for reading.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

// zip_open reports a bare int, so a temporary zip_error_t turns it into text. The text belongs to
// that object and has to be copied before zip_error_fini.
std::string zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Archive openArchive(const std::string& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive)
        throw DfuError("can't open package " + path + ": " + zipErrorText(code));
    return Archive(archive);
}

// The third argument 0 leaves the buffer with the caller: the archive reads `bytes` in place, so
// they must outlive the returned Archive. On success the archive owns the source.
Archive openArchive(std::span<const std::uint8_t> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        // Still ours when the archive could not be opened on it.
        zip_source_free(source);
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw DfuError("can't open package: " + why);
    }
    zip_error_fini(&error);
    return Archive(archive);
}

// The stated size is checked before the buffer is allocated, so a huge claim costs no memory. A
// stated size of zero passes and gives an empty vector.
std::vector<std::uint8_t> readEntry(zip_t* archive, const std::string& name, std::size_t maxSize = kMaxPackageEntry)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive, name.c_str(), 0, &stat) != 0)
        throw DfuError("package holds no " + name);
    if (!(stat.valid & ZIP_STAT_SIZE))
        throw DfuError("package entry " + name + " is damaged");
    if (stat.size > maxSize)
        throw DfuError("package entry " + name + " is larger than " + std::to_string(maxSize) + " bytes");
    // Opened by the index zip_stat found, so the entry read is the one whose size was checked.
    Entry file(zip_fopen_index(archive, stat.index, 0));
    if (!file)
        throw DfuError("can't read package entry " + name + ": " + zip_strerror(archive));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_fread(file.get(), data.data(), data.size());
    std::uint8_t extra = 0;
    // For a stated size of 100, the first read must give 100 and the next must give 0. A 101st
    // byte gives 1 and a read error gives -1, and both count as damage.
    if (got != static_cast<zip_int64_t>(data.size()) || zip_fread(file.get(), &extra, 1) != 0)
        throw DfuError("package entry " + name + " is damaged");
    return data;
}

std::vector<std::uint8_t> readNonEmptyEntry(
    zip_t* archive, const std::string& name, std::size_t maxSize = kMaxPackageEntry)
{
    auto data = readEntry(archive, name, maxSize);
    if (data.empty())
        throw DfuError("package entry " + name + " is empty");
    return data;
}

// libzip keeps only a pointer to `data` and reads it in zip_close, so the bytes must stay alive
// and unchanged until then.
void addEntry(zip_t* archive, const char* name, std::span<const std::uint8_t> data)
{
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!source)
        throw DfuError(std::string("can't add ") + name + " to the package: " + zip_strerror(archive));
    if (zip_file_add(archive, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        // zip_file_add takes over the source only when it succeeds.
        zip_source_free(source);
        throw DfuError(std::string("can't add ") + name + " to the package: " + zip_strerror(archive));
    }
}

// A single read may return less than asked, so it repeats until the buffer is full. An error or
// early end stops the loop, and the caller sees it as a short count.
zip_int64_t readAll(zip_source_t* source, std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const zip_int64_t n = zip_source_read(source, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<zip_int64_t>(done);
}

// The bytes of a finished in-memory archive.
std::vector<std::uint8_t> sourceBytes(zip_source_t* source)
{
    if (zip_source_open(source) != 0)
        throw DfuError("can't read back the package archive");
    std::vector<std::uint8_t> bytes;
    zip_int64_t got = 0;
    if (zip_source_seek(source, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(source);
        // A failed tell is negative and becomes size 0, which the emptiness check below turns into
        // an error.
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (zip_source_seek(source, 0, SEEK_SET) == 0)
            got = readAll(source, bytes);
    }
    zip_source_close(source);
    if (bytes.empty() || got != static_cast<zip_int64_t>(bytes.size()))
        throw DfuError("can't read back the package archive");
    return bytes;
}

DfuPackage readPackage(zip_t* archive)
{
    const auto manifestBytes = readNonEmptyEntry(archive, kManifestName, kMaxManifestSize);
    const ApplicationFiles files
        = parseManifest(std::string_view(reinterpret_cast<const char*>(manifestBytes.data()), manifestBytes.size()));
    // The order matches the fields of DfuPackage. Braced values are evaluated left to right, so if
    // both entries are missing, the error names the .dat.
    return {readNonEmptyEntry(archive, files.datFile), readNonEmptyEntry(archive, files.binFile)};
}

} // namespace

DfuPackage readDfuPackage(const std::string& path)
{
    // The temporary Archive lives until the full expression ends, so it stays open throughout
    // readPackage. The result holds its own copies.
    return readPackage(openArchive(path).get());
}

DfuPackage dfuPackageFromBytes(std::span<const std::uint8_t> archive)
{
    return readPackage(openArchive(archive).get());
}

std::vector<std::uint8_t> dfuPackageBytes(
    std::span<const std::uint8_t> initPacket, std::span<const std::uint8_t> firmware)
{
    zip_error_t error;
    zip_error_init(&error);
    const Source source(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!source)
        throw DfuError("can't create the package archive");
    // The archive frees its source when closed; keep ours to read the result.
    zip_source_keep(source.get());
    // On success the archive takes one of the two references. On failure both are still held here:
    // one is freed below, the other by `source`.
    zip_t* archive = zip_open_from_source(source.get(), ZIP_TRUNCATE, nullptr);
    if (!archive) {
        zip_source_free(source.get());
        throw DfuError("can't create the package archive");
    }
    const std::string manifest = manifestJson({kPackageFirmwareName, kPackageInitPacketName});
    // The archive is a raw pointer here, so an exception from addEntry must discard it before
    // moving on.
    try {
        addEntry(
            archive, kManifestName, std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
        addEntry(archive, kPackageInitPacketName, initPacket);
        addEntry(archive, kPackageFirmwareName, firmware);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    // Compression and writing happen in this call, while `manifest` and both spans are still
    // alive. A failed close leaves the archive open, so its error text is copied before the
    // discard.
    if (zip_close(archive) != 0) {
        const std::string why = zip_strerror(archive);
        zip_discard(archive);
        throw DfuError("can't write the package archive: " + why);
    }
    return sourceBytes(source.get());
}

void writeDfuPackage(
    const std::string& path, std::span<const std::uint8_t> initPacket, std::span<const std::uint8_t> firmware)
{
    // Built completely before the file is opened, so a libzip failure leaves an existing file at
    // `path` untouched.
    const auto bytes = dfuPackageBytes(initPacket, firmware);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error reaches the stream state before it is
    // tested.
    file.close();
    if (!file)
        throw DfuError("can't write package " + path);
}

} // namespace zel::dfu
