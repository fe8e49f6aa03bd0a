#pragma once
// One case of the cut matrix: an update of a bootloader kind whose line is
// cut at one point, by a power loss or a pulled cable, and, for some cases, a
// second cut during the recovery. A case reads and writes as one line of
// text, "4 power data:17" or "5 cable after-write-data:3 then power begin",
// which `zel-cut-matrix --case` takes to replay it.
//
// The matrix: every cut point of a kind-4 update of the embedded image and
// of a kind-5 update of a small firmware (tools/logger-sim/cut_points.h),
// each by a power loss, and those where the logger passes the line through
// by a pulled cable too; torn answers at one byte, half and all but one byte
// of each kind of answer. Every tenth case of kind 4 and every case of kind
// 5 is cut a second time during its recovery, at a point of the recovery's
// own list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/logger-sim/cut_points.h"

namespace zel::cuts {

struct Cut {
    sim::CutPoint point;
    sim::CutMode mode = sim::CutMode::Power;
    bool operator==(const Cut&) const = default;
};

struct CutCase {
    int kind = 4; // the module's bootloader kind
    Cut first;
    std::optional<Cut> second; // during the recovery
    bool operator==(const CutCase&) const = default;

    std::string text() const;
};

// The case of a line of text; nothing for text that names none.
std::optional<CutCase> parseCase(std::string_view text);

// The kind-5 firmware of the matrix: three whole data objects and part of a
// fourth, as the kind-5 end-to-end tests program.
inline constexpr std::size_t kKind5FirmwareSize = 3 * 4096 + 1000;

// Every cut point of an update of the kind, in the order the updater meets them.
const std::vector<sim::CutPoint>& cutPointsOf(int kind);

// Every case of the matrix.
std::vector<CutCase> matrixCases();
// About fifty cases of the matrix, evenly spread over it, for the normal
// test run.
std::vector<CutCase> sampledCases();

} // namespace zel::cuts
