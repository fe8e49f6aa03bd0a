#include "module/bootloader_kind.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "module/dfu_tool_run.h"
#include "module/direct_transfer.h"

namespace zel {
namespace {

// A kind is made from the link alone, or from the link and the request when
// it needs more of the job.
template <class Kind> std::unique_ptr<BootloaderKind> make(BootloaderLink& link, const UpdateRequest& request)
{
    if constexpr (std::is_constructible_v<Kind, BootloaderLink&, const UpdateRequest&>)
        return std::make_unique<Kind>(link, request);
    else
        return std::make_unique<Kind>(link);
}

constexpr std::array<BootloaderKindRow, 2> kKinds{{
    {4, 25, &make<DirectTransfer>},
    {5, 8, &make<DfuToolRun>},
}};


} // namespace

const BootloaderKindRow* findBootloaderKind(std::uint16_t kind)
{
    const auto row = std::find_if(kKinds.begin(), kKinds.end(), [kind](const auto& r) { return r.kind == kind; });
    return row == kKinds.end() ? nullptr : &*row;
}

} // namespace zel
