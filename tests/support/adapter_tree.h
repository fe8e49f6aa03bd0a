#pragma once
// A sysfs tree in miniature (as link/adapter_info.h reads the kernel's) in
// which ttys belong to USB adapters with serial numbers, or to none: for
// tests of a run that must tell its logger's adapter from another one.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zel::test {

class AdapterTree {
public:
    AdapterTree() = default;
    ~AdapterTree() { std::filesystem::remove_all(root); }
    AdapterTree(const AdapterTree&) = delete;
    AdapterTree& operator=(const AdapterTree&) = delete;

    // The tty `tty` (its name: "ttyUSB0", or the last part of a port's path)
    // belongs to the adapter `serial` from now on.
    void plug(const std::string& tty, const std::string& serial)
    {
        namespace fs = std::filesystem;
        unplug(tty);
        const fs::path device = root / "devices" / "usb1" / ("1-" + tty);
        fs::remove_all(device);
        const fs::path ttyFolder = device / "1-2:1.0" / "tty" / tty;
        fs::create_directories(ttyFolder);
        std::ofstream(device / "idVendor") << "0403\n";
        std::ofstream(device / "idProduct") << "6001\n";
        std::ofstream(device / "serial") << serial << "\n";
        fs::create_directory_symlink("../..", ttyFolder / "device");
        fs::create_directories(root / "class" / "tty");
        fs::create_directory_symlink(ttyFolder, root / "class" / "tty" / tty);
    }
    // The tty belongs to no adapter from now on.
    void unplug(const std::string& tty) { std::filesystem::remove(root / "class" / "tty" / tty); }

    const std::filesystem::path root
        = std::filesystem::temp_directory_path() / ("zel-adapters-" + std::to_string(::getpid()));
};

} // namespace zel::test
