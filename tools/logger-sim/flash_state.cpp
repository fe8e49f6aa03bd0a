/*
 * Turns a FlashState into one line of JSON and back, and keeps that text in a file. Loading runs
 * from loadFlashState through parseFlashJson to readState, which picks the part or whole reader by
 * the "flash" word. A Reader hands out the members and remembers the first fault, so those
 * functions can read on with fallback values until a final check drops the state. Saving goes
 * through flashJson, whose member names and words must match what readState expects, or a file
 * just written is refused at the next load.
 */
#include "tools/logger-sim/flash_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "tools/ble-dfu/init_packet.h"
#include "tools/logger-sim/dfu_target.h"

namespace zel::sim {
namespace {

using nlohmann::json;

constexpr std::size_t kSha256Size = 32;

// The words must equal those readState compares with. There is no default case: a new value of
// Holds without its own case would be written as "untouched".
const char* holdsName(FlashState::Holds holds)
{
    switch (holds) {
    case FlashState::Holds::Part:
        return "part";
    case FlashState::Holds::Whole:
        return "whole";
    case FlashState::Holds::Untouched:
        break;
    }
    return "untouched";
}

std::string hexText(const std::vector<std::uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0FU];
    }
    return text;
}

// The digit's value, or -1 for any other character. Capitals are taken too, though hexText writes
// small letters.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the members of one file's object, each checked as it is taken; the
// first fault is kept as the reason the file is refused.
class Reader {
public:
    explicit Reader(const json& object)
        : object_(object)
    {
    }

    const std::string& why() const { return why_; }
    bool ok() const { return why_.empty(); }
    void refuse(std::string why)
    {
        // Later faults often follow from the first, so they must not replace it. An empty reason
        // counts as no fault.
        if (why_.empty())
            why_ = std::move(why);
    }

    // An integer member within [low, high]; `low` when it is missing or wrong.
    std::uint32_t number(const char* name, std::uint32_t low, std::uint32_t high)
    {
        const json* value = member(name);
        if (!value)
            return low;
        // The type is tested first because get throws on a value that is no number. Comparing as
        // 64-bit signed keeps -1 or 4294967296 from wrapping into the range; a fraction such as
        // 1.0 is refused as well.
        if (!value->is_number_integer() || value->get<std::int64_t>() < low || value->get<std::int64_t>() > high) {
            refuse(std::string("\"") + name + "\" is not a number from " + std::to_string(low) + " to "
                + std::to_string(high));
            return low;
        }
        return value->get<std::uint32_t>();
    }

    bool flag(const char* name)
    {
        const json* value = member(name);
        if (value && !value->is_boolean())
            refuse(std::string("\"") + name + "\" is not true or false");
        // Tests the type again because refuse only records the fault, and get would throw on
        // another type.
        return value && value->is_boolean() && value->get<bool>();
    }

    std::string text(const char* name)
    {
        const json* value = member(name);
        if (value && !value->is_string())
            refuse(std::string("\"") + name + "\" is not a string");
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    // Bytes as hex digits, two for each.
    std::vector<std::uint8_t> bytes(const char* name)
    {
        // A missing or mistyped member gives an empty string and so no bytes, the same as a valid
        // "". Only ok() tells the two apart.
        const std::string hex = text(name);
        std::vector<std::uint8_t> out;
        if (hex.size() % 2 != 0) {
            refuse(std::string("\"") + name + "\" is not hex bytes");
            return out;
        }
        out.reserve(hex.size() / 2);
        for (std::size_t at = 0; at < hex.size(); at += 2) {
            const int high = hexDigit(hex[at]);
            const int low = hexDigit(hex[at + 1]);
            if (high < 0 || low < 0) {
                refuse(std::string("\"") + name + "\" is not hex bytes");
                return {};
            }
            // The first digit is the high half: "e9" gives 14 * 16 + 9 = 233.
            out.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return out;
    }

    Reader object(const char* name)
    {
        const json* value = member(name);
        if (value && !value->is_object())
            refuse(std::string("\"") + name + "\" is not an object");
        // Without a usable object the inner Reader gets kEmpty, so its reads fail as missing
        // members instead of needing a null check. Both choices are lasting objects, which matters
        // as Reader keeps a reference.
        return Reader(value && value->is_object() ? *value : kEmpty);
    }

    // Passes on the inner object's fault, if it has one. Without this call a fault in there would
    // go unnoticed.
    void take(const Reader& inner) { refuse(inner.why_); }

private:
    // Every member asked for is required: a missing one is recorded as a fault. The pointer leads
    // into the document and is good only as long as that lives.
    const json* member(const char* name)
    {
        const auto found = object_.find(name);
        if (found == object_.end()) {
            refuse(std::string("no \"") + name + "\"");
            return nullptr;
        }
        return &*found;
    }

    static inline const json kEmpty = json::object();
    const json& object_;
    std::string why_;
};

// The upper limit of the 16-bit members, so that narrowing them to uint16_t loses nothing.
constexpr std::uint32_t kWord = std::numeric_limits<std::uint16_t>::max();

void readPartKind4(Reader& in, FlashState& state)
{
    state.imageSize = in.number("imageSize", 1, kMaxImageSize);
    state.storedSize = in.number("storedSize", 1, kMaxImageSize);
    state.storedBytes = in.number("storedBytes", 1, kMaxImageSize);
    // Compared only when all three were read, as fallback values would give a misleading reason.
    // Equal sizes are allowed.
    if (in.ok() && state.storedBytes > state.storedSize)
        in.refuse("more stored bytes than the stored size");
}

void readPartKind5(Reader& in, FlashState& state)
{
    state.initPacket = in.bytes("initPacket");
    state.verified = in.bytes("verified");
    // After a fault an empty init packet could just mean an unreadable one, so the case below must
    // not be judged.
    if (!in.ok())
        return;
    // No init packet executed (a rejected firmware starts the transfer
    // over): nothing to resume from.
    if (state.initPacket.empty()) {
        if (!state.verified.empty())
            in.refuse("\"verified\" without an init packet");
        return;
    }
    const auto init = dfu::decodeInitPacket(state.initPacket);
    if (!init || init->appSize == 0 || init->appSize > kDfuMaxAppSize) {
        in.refuse("\"initPacket\" is no init packet of an application the module holds");
        return;
    }
    // For an application of 10000 bytes, 0, 4096 and 8192 verified bytes pass. 10000 is no
    // multiple of 4096, and 12288 is beyond the size. For one of 8192 bytes, 8192 is refused too:
    // that transfer would be complete, not a part.
    if (state.verified.size() % kDfuDataMaxSize != 0 || state.verified.size() >= init->appSize)
        in.refuse("\"verified\" is not whole data objects short of the application's size");
}

void readWhole(Reader& in, FlashState& state)
{
    state.bytes = in.number("bytes", 1, state.kind == 4 ? kMaxImageSize : kDfuMaxAppSize);
    state.sha256 = in.bytes("sha256");
    state.ran = in.flag("ran");
    Reader reports = in.object("reports");
    state.reports.firmwareClass = static_cast<std::uint16_t>(reports.number("class", 0, kWord));
    state.reports.version = static_cast<std::uint16_t>(reports.number("version", 0, kWord));
    in.take(reports);
    if (in.ok() && state.sha256.size() != kSha256Size)
        in.refuse("\"sha256\" is not 32 bytes");
}

std::optional<FlashState> readState(const json& document, int kind, std::string& why)
{
    if (!document.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    Reader in(document);
    const std::uint32_t version = in.number("version", 0, kWord);
    // Returns at once, since the members of another version can't be judged by the rules below. A
    // missing version goes on to the final check, with its reason kept.
    if (in.ok() && version != kFlashFileVersion) {
        why = "unknown version " + std::to_string(version);
        return std::nullopt;
    }
    FlashState state;
    state.kind = static_cast<int>(in.number("kind", 4, 5));
    // Reading goes on after a mismatch, but this reason stands and the state is dropped at the
    // end.
    if (in.ok() && state.kind != kind)
        in.refuse("a module of bootloader kind " + std::to_string(state.kind) + ", this one is of kind "
            + std::to_string(kind));
    state.passThrough = in.flag("passThrough");
    const std::string holds = in.text("flash");
    if (holds == "part") {
        state.holds = FlashState::Holds::Part;
        kind == 4 ? readPartKind4(in, state) : readPartKind5(in, state);
    } else if (holds == "whole") {
        state.holds = FlashState::Holds::Whole;
        readWhole(in, state);
    } else if (holds != "untouched") {
        in.refuse("\"flash\" is none of untouched, part, whole");
    }
    if (!in.ok()) {
        why = in.why();
        return std::nullopt;
    }
    return state;
}

} // namespace

// Writes only the members that belong to the state's kind and holding; the reader asks for exactly
// these.
std::string flashJson(const FlashState& state)
{
    json document{{"version", kFlashFileVersion}, {"kind", state.kind}, {"passThrough", state.passThrough},
        {"flash", holdsName(state.holds)}};
    if (state.holds == FlashState::Holds::Part && state.kind == 4) {
        document["imageSize"] = state.imageSize;
        document["storedSize"] = state.storedSize;
        document["storedBytes"] = state.storedBytes;
    } else if (state.holds == FlashState::Holds::Part) {
        document["initPacket"] = hexText(state.initPacket);
        document["verified"] = hexText(state.verified);
    } else if (state.holds == FlashState::Holds::Whole) {
        document["bytes"] = state.bytes;
        document["sha256"] = hexText(state.sha256);
        document["ran"] = state.ran;
        document["reports"] = {{"class", state.reports.firmwareClass}, {"version", state.reports.version}};
    }
    return document.dump() + "\n";
}

std::optional<FlashState> parseFlashJson(const std::string& text, int kind, std::string& why)
{
    // With exceptions switched off, bad text gives a discarded value instead of a throw.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        why = "not JSON";
        return std::nullopt;
    }
    return readState(document, kind, why);
}

std::optional<FlashState> loadFlashState(const std::string& path, int kind, std::string& why)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // The stream doesn't say why it failed to open, so the path is looked up again. Only a
        // file that is absent means untouched flash; one that exists but can't be opened is an
        // error, and an empty one fails later as "not JSON".
        if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
            return FlashState{.kind = kind};
        why = std::error_code(errno, std::generic_category()).message();
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        why = "read error";
        return std::nullopt;
    }
    return parseFlashJson(text.str(), kind, why);
}

bool saveFlashState(const std::string& path, const FlashState& state, std::string& why)
{
    // Next to the target, so the rename stays within one file system and replaces the old file in
    // a single step. What a killed run left under this name is truncated.
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << flashJson(state);
        // Closed before the check, because buffered bytes may reach the disk only now and a full
        // disk would show up here.
        file.close();
        if (!file) {
            why = "can't write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The reason is taken before the clean-up, as remove may change errno.
        why = std::error_code(errno, std::generic_category()).message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Leaves ran and passThrough false; a caller that needs otherwise sets them after. The image must
// not be empty: readWhole refuses a size of 0 when the file is loaded again.
FlashState wholeImage(int kind, const std::vector<std::uint8_t>& image, FirmwareId reports)
{
    return {.kind = kind,
        .holds = FlashState::Holds::Whole,
        .bytes = static_cast<std::uint32_t>(image.size()),
        .sha256 = dfu::initPacketDigest(image),
        .reports = reports};
}

} // namespace zel::sim
