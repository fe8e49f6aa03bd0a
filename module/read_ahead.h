#pragma once
// The module link's bytes as the port delivered them. The frame receiver
// asks for a frame in pieces (its header, the rest of the length field, the
// rest of the frame); a read from the port takes whatever has arrived, and
// what it brought beyond the piece asked for is kept for the next requests.
// A frame that came whole is so taken from the port in one read, not in one
// per piece. The bytes kept belong to the line they came over: clear() them
// when the port is closed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zel {

class ReadAhead {
public:
    static constexpr std::size_t kCapacity = 256;

    // Reads from the port into `data`: waits for `count` bytes (or the read
    // time-out) and takes up to `capacity` of what is there. Returns how
    // many it took.
    using Fill = std::function<std::size_t(std::uint8_t* data, std::size_t count, std::size_t capacity)>;

    // Up to `count` bytes into `destination`: from those kept while there are
    // any, otherwise from the port. Returns how many.
    std::size_t read(std::uint8_t* destination, std::size_t count, const Fill& fill);
    // Forgets the bytes kept.
    void clear();

private:
    std::array<std::uint8_t, kCapacity> kept_{};
    std::size_t next_ = 0; // the first byte kept
    std::size_t end_ = 0; // one past the last
};

} // namespace zel
