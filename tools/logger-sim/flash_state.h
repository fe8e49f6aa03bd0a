#pragma once
// What the simulated module keeps in its flash across runs of the simulator,
// and whether its logger was left passing the line through: a small JSON file
// (logger-sim --flash FILE). The simulator reads it at start and writes it
// whenever the flash changes and at exit, each time as a new file renamed over
// the old one, so that a simulator killed at any moment leaves a whole file
// that tells the truth.
//
//   {"version": 1, "kind": 4, "passThrough": false, "flash": "untouched"}
//   {"version": 1, "kind": 4, "passThrough": false, "flash": "part",
//    "imageSize": 784724, "storedSize": 484241, "storedBytes": 17408}
//   {"version": 1, "kind": 5, "passThrough": false, "flash": "part",
//    "initPacket": "<hex>", "verified": "<hex>"}
//   {"version": 1, "kind": 4, "passThrough": false, "flash": "whole",
//    "bytes": 484241, "sha256": "<hex>", "ran": true,
//    "reports": {"class": 26153, "version": 266}}
//
// untouched: the module's old firmware; part: a transfer that wrote to the
// flash and never completed (kind 4: how many stored bytes the module took of
// which sizes; kind 5: the init packet and the data objects it executed, the
// firmware's verified bytes, from which a DFU client can resume); whole: the
// new image complete, not yet or already run, and the firmware identity the
// module reports when it runs it. A module with part of an image has no valid
// application: it reports firmware class 0.
//
// The file is read as untrusted bytes: anything but one of these shapes, with
// values the module could hold, is refused with a reason.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/logger-sim/bootloader_side.h"

namespace zel::sim {

inline constexpr int kFlashFileVersion = 1;

struct FlashState {
    enum class Holds { Untouched, Part, Whole };
    int kind = 4; // the module's bootloader kind, 4 or 5
    bool passThrough = false; // the logger was left passing the line through (the cable pulled)
    Holds holds = Holds::Untouched;
    // part, kind 4
    std::uint32_t imageSize = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t storedBytes = 0;
    // part, kind 5
    std::vector<std::uint8_t> initPacket{};
    std::vector<std::uint8_t> verified{};
    // whole
    std::uint32_t bytes = 0;
    std::vector<std::uint8_t> sha256{};
    bool ran = false;
    FirmwareId reports{0, 0};

    bool operator==(const FlashState&) const = default;
};

// What a module holding part of an image reports for its running firmware.
inline constexpr FirmwareId kNoApplication{0, 0};

// The state as the file's text.
std::string flashJson(const FlashState& state);
// The state from a file's text, or why the text is none; `kind` is the
// simulator's module kind, which the file must be of.
std::optional<FlashState> parseFlashJson(const std::string& text, int kind, std::string& why);

// The state in `path`: untouched when the file does not exist; nothing, with
// `why`, when it can't be read or is refused.
std::optional<FlashState> loadFlashState(const std::string& path, int kind, std::string& why);
// Writes the state as a new file renamed over `path`; false, with `why`, when
// that fails.
bool saveFlashState(const std::string& path, const FlashState& state, std::string& why);

// The whole image `image`, not yet run, reporting `reports` once it runs.
FlashState wholeImage(int kind, const std::vector<std::uint8_t>& image, FirmwareId reports);

} // namespace zel::sim
