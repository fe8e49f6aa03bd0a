#pragma once
// What the radio module holds after an update that did not end with its new
// firmware read back: the same plain words whether the run was cancelled,
// the line was cut or a step failed. Decided once, from what the run knows
// of the transfer: whether a block of the image reached the module, and
// whether its bootloader took the whole image (the end command accepted, the
// DFU tool done).

#include <string>

namespace zel {

enum class ModuleState {
    OldFirmware, // nothing of the image reached it: it runs its firmware as before
    PartOfImage, // part of the image: it has no valid firmware until it is updated
    WholeImageUnchecked, // the whole image, but nobody read back what it runs since
};

ModuleState moduleState(bool imageBegun, bool imageAccepted);

// One sentence for the technician: "The module still runs its old firmware."
std::string moduleStateText(ModuleState state);

} // namespace zel
