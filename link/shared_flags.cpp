/*
 * Class check is on by default; the other flags start off.
 */
#include "link/shared_flags.h"

namespace zel {

std::atomic<bool> cancelRequested{false};
std::atomic<bool> readInfoOnly{false};
std::atomic<bool> checkClass{true};
std::atomic<bool> infoOnlySupported{false};

} // namespace zel
