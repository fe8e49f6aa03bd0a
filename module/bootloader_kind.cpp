#include "module/bootloader_kind.h"

#include <algorithm>
#include <array>

#include "module/dfu_tool_run.h"
#include "module/direct_transfer.h"

namespace zel {
namespace {

template <class Kind> std::unique_ptr<BootloaderKind> make(TCommThread& worker)
{
    return std::make_unique<Kind>(worker);
}

constexpr std::array<BootloaderKindRow, 2> kKinds{{
    {4, 25, &make<DirectTransfer>},
    {5, 8, &make<DfuToolRun>},
}};

constexpr std::uint8_t kCmdPassThrough = 2;
constexpr std::uint8_t kModule = 0x30;

} // namespace

const BootloaderKindRow* findBootloaderKind(std::uint16_t kind)
{
    const auto row = std::find_if(kKinds.begin(), kKinds.end(), [kind](const auto& r) { return r.kind == kind; });
    return row == kKinds.end() ? nullptr : &*row;
}

void switchToPassThrough(TCommThread& worker)
{
    worker.sendCommand(true, kCmdPassThrough, kModule);
}

} // namespace zel
