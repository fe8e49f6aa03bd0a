#pragma once
// The DFU package: a zip archive as Nordic's package tools make it, holding
// manifest.json (see package_manifest.h), the application's init packet
// (.dat, the command object of the transfer) and its firmware (.bin, the data
// objects).
//
// Reading is bounded: each entry is checked against kMaxPackageEntry before a
// byte of it is read, and an entry must inflate to exactly the size the
// archive's directory states.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::dfu {

// No module's firmware comes near this; a larger entry is a broken or hostile package.
inline constexpr std::size_t kMaxPackageEntry = 16 * 1024 * 1024;
// Nordic's manifests are a few hundred bytes.
inline constexpr std::size_t kMaxManifestSize = 64 * 1024;

// The names writeDfuPackage gives the two files.
inline constexpr const char* kPackageFirmwareName = "application.bin";
inline constexpr const char* kPackageInitPacketName = "application.dat";

struct DfuPackage {
    std::vector<std::uint8_t> initPacket;
    std::vector<std::uint8_t> firmware;
};

// Reads the package at `path`. Throws DfuError naming the fault: the file
// can't be opened or is no zip archive, manifest.json or an entry it names is
// missing, an entry is damaged, empty or larger than kMaxPackageEntry (the
// manifest: kMaxManifestSize), the manifest is no JSON or holds no application.
DfuPackage readDfuPackage(const std::string& path);

// The same from the bytes of the archive, as the package arrives in memory.
DfuPackage dfuPackageFromBytes(std::span<const std::uint8_t> archive);

// The archive of a package with one application: manifest.json,
// application.dat and application.bin, compressed. Throws DfuError when
// libzip fails.
std::vector<std::uint8_t> dfuPackageBytes(
    std::span<const std::uint8_t> initPacket, std::span<const std::uint8_t> firmware);

// dfuPackageBytes written to `path` (created or replaced). Throws DfuError when
// the file can't be written.
void writeDfuPackage(
    const std::string& path, std::span<const std::uint8_t> initPacket, std::span<const std::uint8_t> firmware);

} // namespace zel::dfu
