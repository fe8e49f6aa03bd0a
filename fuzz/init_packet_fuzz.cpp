// Feeds arbitrary bytes to the init packet decoder (tools/ble-dfu/init_packet.h),
// as the module's bootloader reads the command object of a package. Decoding
// must either refuse the bytes or give an init command that encodes to a
// packet decoding to the very same command.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/ble-dfu/init_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto init = zel::dfu::decodeInitPacket(std::span(data, size));
    if (!init)
        return 0;
    const auto again = zel::dfu::decodeInitPacket(zel::dfu::encodeInitPacket(*init));
    if (again != init)
        __builtin_trap();
    return 0;
}
