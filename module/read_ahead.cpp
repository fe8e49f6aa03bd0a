#include "module/read_ahead.h"

#include <algorithm>

namespace zel {

std::size_t ReadAhead::read(std::uint8_t* destination, std::size_t count, const Fill& fill)
{
    if (next_ == end_) {
        // A piece too large to keep goes straight where it belongs.
        if (count >= kCapacity)
            return fill(destination, count, count);
        next_ = 0;
        end_ = fill(kept_.data(), count, kCapacity);
    }
    const std::size_t taken = std::min(count, end_ - next_);
    std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(next_), taken, destination);
    next_ += taken;
    return taken;
}

void ReadAhead::clear()
{
    next_ = end_ = 0;
}

} // namespace zel
