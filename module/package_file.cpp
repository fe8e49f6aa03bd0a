#include "module/package_file.h"

#define ZLIB_CONST
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "module/close_on_exec_file.h"

namespace zel {
namespace {

class Inflater {
public:
    Inflater()
    {
        // The zeroed stream makes zlib use its own allocator. If this fails, the constructor
        // throws and the destructor does not run.
        if (inflateInit(&stream_) != Z_OK)
            throw std::runtime_error("cannot start inflating the image");
    }
    ~Inflater() { inflateEnd(&stream_); }
    // A copy would end the same zlib state twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
};

[[noreturn]] void damaged(const std::string& why)
{
    throw std::runtime_error("the stored image package is damaged: " + why);
}

[[noreturn]] void notWritten(const std::filesystem::path& file, int error)
{
    // Streams need not set errno, so a failure without a code is reported as a general I/O error.
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), "cannot write " + file.string());
}

} // namespace

void writeInflatedImage(
    const std::uint8_t* storedBytes, std::int32_t storedSize, std::int32_t imageSize, const std::filesystem::path& file)
{
    if (!storedBytes || storedSize <= 0 || imageSize < 0)
        damaged("no stored bytes");
    CloseOnExecFile out(file, S_IRUSR | S_IWUSR);
    if (out.error() != 0)
        notWritten(file, out.error());

    Inflater inflater;
    z_stream& stream = inflater.stream();
    stream.next_in = storedBytes;
    stream.avail_in = static_cast<uInt>(storedSize);
    std::array<unsigned char, 16384> chunk{};
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            damaged(stream.msg ? stream.msg : "inflate failed");
        const std::size_t produced = chunk.size() - stream.avail_out;
        if (stream.total_out > static_cast<uLong>(imageSize))
            damaged("larger than " + std::to_string(imageSize) + " bytes");
        if (!out.write(chunk.data(), produced))
            notWritten(file, out.error());
        if (status == Z_OK && produced == 0 && stream.avail_in == 0)
            damaged("the stream ends early");
    }
    if (stream.total_out != static_cast<uLong>(imageSize))
        damaged(std::to_string(stream.total_out) + " bytes instead of " + std::to_string(imageSize));
    if (stream.avail_in != 0)
        damaged("bytes after the end of the stream");
    if (!out.close())
        notWritten(file, out.error());
}

} // namespace zel
