/*
 * Encodes and decodes the init packet in the protocol buffers wire format, without a generated
 * parser. The messages nest: packet, command, init, hash. Encoding works from the inside out,
 * because a nested message is preceded by its length. Decoding works from the outside in:
 * forEachField walks one message and a callback reads or skips each value, handing nested bytes to
 * the next level. A malformed field at a level that is read makes the whole decode fail.
 */
#include "tools/ble-dfu/init_packet.h"

#include <openssl/sha.h>

#include <algorithm>

namespace zel::dfu {

namespace {

// The low three bits of a field key. Only these two types are written or read; Reader::skip knows
// the fixed-width ones too.
enum WireType : std::uint8_t { kVarint = 0, kLengthDelimited = 2 };

// Message field numbers.
constexpr std::uint32_t kPacketCommand = 1;
constexpr std::uint32_t kCommandOpCode = 1;
constexpr std::uint32_t kCommandInit = 2;
// A value of the op code field, not a field number like its neighbours. Field numbers count
// separately in each message, so equal numbers don't clash.
constexpr std::uint32_t kOpCodeInit = 1;
constexpr std::uint32_t kInitFwVersion = 1;
constexpr std::uint32_t kInitHwVersion = 2;
constexpr std::uint32_t kInitSdReq = 3;
constexpr std::uint32_t kInitType = 4;
constexpr std::uint32_t kInitAppSize = 7;
constexpr std::uint32_t kInitHash = 8;
constexpr std::uint32_t kInitIsDebug = 9;
constexpr std::uint32_t kHashType = 1;
constexpr std::uint32_t kHashBytes = 2;

class Writer {
public:
    // Seven bits per byte, lowest group first, with the top bit set while more follow. 300 becomes
    // AC 02: the low bits 0x2C with 0x80 added, then 300 >> 7 = 2. Zero still takes one byte.
    void varint(std::uint64_t value)
    {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    // Field 8 with type 2 gives 8 << 3 | 2 = 0x42.
    void key(std::uint32_t field, WireType type) { varint(field << 3 | type); }
    void number(std::uint32_t field, std::uint64_t value)
    {
        key(field, kVarint);
        varint(value);
    }
    void bytes(std::uint32_t field, std::span<const std::uint8_t> data)
    {
        key(field, kLengthDelimited);
        varint(data.size());
        out_.insert(out_.end(), data.begin(), data.end());
    }
    // Moves the buffer out, so it is the last call on a Writer.
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

// A cursor over bytes it doesn't own. at_ never passes the end, which keeps the subtractions of
// the remaining size from wrapping. Spans from bytes() point into the same input and must not
// outlive it.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in)
        : in_(in)
    {
    }
    bool atEnd() const { return at_ == in_.size(); }
    // Reverses Writer::varint: AC 02 gives 0x2C + (2 << 7) = 300. Fails if the input ends before a
    // byte with a clear top bit, or if ten bytes pass without one.
    std::optional<std::uint64_t> varint()
    {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64 && at_ < in_.size(); shift += 7) {
            const std::uint8_t byte = in_[at_++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    }
    std::optional<std::span<const std::uint8_t>> bytes()
    {
        const auto length = varint();
        // Compared with what remains instead of adding to at_, because a huge length could
        // overflow the sum.
        if (!length || *length > in_.size() - at_)
            return std::nullopt;
        const auto field = in_.subspan(at_, *length);
        at_ += *length;
        return field;
    }
    // Skips a field of a wire type we do not read; false for a type that
    // cannot be skipped safely (groups, fixed widths beyond the end).
    bool skip(std::uint8_t type)
    {
        switch (type) {
        case kVarint:
            return varint().has_value();
        case kLengthDelimited:
            return bytes().has_value();
        // Wire types 1 and 5 are the fixed 64-bit and 32-bit values.
        case 1:
            return advance(8);
        case 5:
            return advance(4);
        default:
            return false;
        }
    }

private:
    bool advance(std::size_t n)
    {
        if (n > in_.size() - at_)
            return false;
        at_ += n;
        return true;
    }

    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
};

// Calls `onField(field, type, reader)` for each field of a message; the
// callback reads the field's value and returns false on a malformed one.
template <typename OnField> bool forEachField(std::span<const std::uint8_t> message, OnField onField)
{
    Reader reader(message);
    while (!reader.atEnd()) {
        const auto key = reader.varint();
        // A key of 0x42 splits into field 8 and type 2. The callback must consume exactly the
        // value, or the next pass would take its bytes for a key. An empty message makes no calls
        // and counts as well formed.
        if (!key || !onField(static_cast<std::uint32_t>(*key >> 3), static_cast<std::uint8_t>(*key & 7), reader))
            return false;
    }
    return true;
}

// Keeps the low 32 bits of the number and leaves `value` alone on failure. When a field is
// repeated, the last one wins.
bool readNumber(Reader& reader, std::uint8_t type, std::uint32_t& value)
{
    if (type != kVarint)
        return false;
    const auto number = reader.varint();
    if (!number)
        return false;
    value = static_cast<std::uint32_t>(*number);
    return true;
}

// Repeated numbers may arrive one per field or packed together in one, and both forms append to
// `values`.
bool readPackedNumbers(Reader& reader, std::uint8_t type, std::vector<std::uint32_t>& values)
{
    if (type == kVarint) {
        std::uint32_t value = 0;
        if (!readNumber(reader, type, value))
            return false;
        values.push_back(value);
        return true;
    }
    const auto packed = type == kLengthDelimited ? reader.bytes() : std::nullopt;
    if (!packed)
        return false;
    // A reader limited to the packed bytes, so a number cut off at their end fails instead of
    // running into the next field.
    Reader inner(*packed);
    while (!inner.atEnd()) {
        std::uint32_t value = 0;
        if (!readNumber(inner, kVarint, value))
            return false;
        values.push_back(value);
    }
    return true;
}

bool readHash(std::span<const std::uint8_t> message, InitCommand& init)
{
    return forEachField(message, [&](std::uint32_t field, std::uint8_t type, Reader& reader) {
        if (field == kHashType)
            return readNumber(reader, type, init.hashType);
        if (field == kHashBytes && type == kLengthDelimited) {
            const auto hash = reader.bytes();
            // Copied, because the span only points into the packet.
            if (hash)
                init.hash.assign(hash->begin(), hash->end());
            return hash.has_value();
        }
        return reader.skip(type);
    });
}

bool readInit(std::span<const std::uint8_t> message, InitCommand& init)
{
    return forEachField(message, [&](std::uint32_t field, std::uint8_t type, Reader& reader) {
        // Holds values whose target is not a plain 32-bit number: the firmware type and the debug
        // flag.
        std::uint32_t number = 0;
        switch (field) {
        case kInitFwVersion:
            return readNumber(reader, type, init.fwVersion);
        case kInitHwVersion:
            return readNumber(reader, type, init.hwVersion);
        case kInitSdReq:
            return readPackedNumbers(reader, type, init.sdReq);
        case kInitType:
            if (!readNumber(reader, type, number))
                return false;
            // Not checked against the enumerators, so an unknown type number is carried through.
            init.type = static_cast<FwType>(number);
            return true;
        case kInitAppSize:
            return readNumber(reader, type, init.appSize);
        case kInitIsDebug:
            if (!readNumber(reader, type, number))
                return false;
            init.isDebug = number != 0;
            return true;
        case kInitHash: {
            const auto hash = type == kLengthDelimited ? reader.bytes() : std::nullopt;
            return hash && readHash(*hash, init);
        }
        default:
            return reader.skip(type);
        }
    });
}

// The return value says whether the bytes are well formed; `result` says whether they hold an init
// command. A sound command with another op code returns true and leaves `result` as it was.
bool readCommand(std::span<const std::uint8_t> message, std::optional<InitCommand>& result)
{
    std::uint32_t opCode = 0;
    InitCommand init;
    bool hasInit = false;
    const bool wellFormed = forEachField(message, [&](std::uint32_t field, std::uint8_t type, Reader& reader) {
        if (field == kCommandOpCode)
            return readNumber(reader, type, opCode);
        if (field == kCommandInit && type == kLengthDelimited) {
            const auto inner = reader.bytes();
            hasInit = inner && readInit(*inner, init);
            return hasInit;
        }
        return reader.skip(type);
    });
    // Tested after the walk because fields may come in any order, with the op code behind the init
    // message.
    if (wellFormed && hasInit && opCode == kOpCodeInit)
        result = std::move(init);
    return wellFormed;
}

} // namespace

std::vector<std::uint8_t> encodeInitPacket(const InitCommand& init)
{
    Writer hash;
    hash.number(kHashType, init.hashType);
    hash.bytes(kHashBytes, init.hash);

    // Packed form: bare varints without keys. The single value 0xFFFE becomes FE FF 03, and the
    // field in the body 1A 03 FE FF 03.
    Writer sdReq;
    for (const std::uint32_t value : init.sdReq)
        sdReq.varint(value);

    Writer body;
    body.number(kInitFwVersion, init.fwVersion);
    body.number(kInitHwVersion, init.hwVersion);
    if (!init.sdReq.empty())
        body.bytes(kInitSdReq, sdReq.take());
    body.number(kInitType, static_cast<std::uint32_t>(init.type));
    body.number(kInitAppSize, init.appSize);
    body.bytes(kInitHash, hash.take());
    body.number(kInitIsDebug, init.isDebug ? 1 : 0);

    Writer command;
    command.number(kCommandOpCode, kOpCodeInit);
    command.bytes(kCommandInit, body.take());

    Writer packet;
    packet.bytes(kPacketCommand, command.take());
    return packet.take();
}

// Gives nothing both for malformed bytes and for a well-formed packet without an init command. A
// packet field other than the command is skipped without looking inside.
std::optional<InitCommand> decodeInitPacket(std::span<const std::uint8_t> packet)
{
    std::optional<InitCommand> result;
    const bool wellFormed = forEachField(packet, [&](std::uint32_t field, std::uint8_t type, Reader& reader) {
        if (field == kPacketCommand && type == kLengthDelimited) {
            const auto command = reader.bytes();
            return command && readCommand(*command, result);
        }
        return reader.skip(type);
    });
    // Drops a command already found if a later part of the packet is malformed.
    if (!wellFormed)
        return std::nullopt;
    return result;
}

// The packet carries the SHA-256 with its bytes reversed, so a digest in the usual order must be
// turned round before comparing.
std::vector<std::uint8_t> initPacketDigest(std::span<const std::uint8_t> firmware)
{
    std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
    SHA256(firmware.data(), firmware.size(), digest.data());
    std::reverse(digest.begin(), digest.end());
    return digest;
}

// Size and hash both come from `firmware`, so it must be exactly the image that goes into the
// package. isDebug is not set here and keeps the default of InitCommand.
InitCommand applicationInit(std::span<const std::uint8_t> firmware, std::uint32_t fwVersion, std::uint32_t hwVersion)
{
    InitCommand init;
    init.fwVersion = fwVersion;
    init.hwVersion = hwVersion;
    init.sdReq = {0xFFFE}; // no SoftDevice requirement
    init.type = FwType::Application;
    init.appSize = static_cast<std::uint32_t>(firmware.size());
    init.hashType = kHashSha256;
    init.hash = initPacketDigest(firmware);
    return init;
}

} // namespace zel::dfu
