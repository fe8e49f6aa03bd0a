#include "module/module_state.h"

namespace zel {

ModuleState moduleState(bool imageBegun, bool imageAccepted)
{
    if (imageAccepted)
        return ModuleState::WholeImageUnchecked;
    return imageBegun ? ModuleState::PartOfImage : ModuleState::OldFirmware;
}

std::string moduleStateText(ModuleState state)
{
    switch (state) {
    case ModuleState::OldFirmware:
        return "The module still runs its old firmware.";
    case ModuleState::PartOfImage:
        return "The module holds part of the new image and cannot run until it is updated: update it again.";
    case ModuleState::WholeImageUnchecked:
        break;
    }
    return "The module has the whole new image; it was not checked after its restart: run the update again to "
           "check it.";
}

} // namespace zel
