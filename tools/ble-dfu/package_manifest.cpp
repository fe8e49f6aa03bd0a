#include "tools/ble-dfu/package_manifest.h"

#include <cstdint>
#include <map>

#include "tools/ble-dfu/dfu_error.h"

namespace zel::dfu {

namespace {

// Nesting beyond this is no manifest; the limit also bounds the recursion.
constexpr int kMaxDepth = 32;

// A recursive-descent JSON reader that keeps the string members of objects,
// keyed by their path ("manifest/application/bin_file"). Strings inside arrays
// are read past: the manifest holds none that matter.
class JsonStrings {
public:
    explicit JsonStrings(std::string_view text)
        : text_(text)
    {
    }

    std::map<std::string, std::string> read()
    {
        value("", 0);
        skipBlanks();
        if (at_ != text_.size())
            fail("unexpected text after the end");
        return std::move(strings_);
    }

private:
    [[noreturn]] void fail(const std::string& why) const
    {
        throw DfuError("manifest.json is no valid JSON (" + why + " at offset " + std::to_string(at_) + ")");
    }

    void skipBlanks()
    {
        while (
            at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    char peek()
    {
        skipBlanks();
        if (at_ == text_.size())
            fail("unexpected end");
        return text_[at_];
    }

    void expect(char c)
    {
        if (peek() != c)
            fail(std::string("'") + c + "' expected");
        ++at_;
    }

    // Reads one value; a string is kept under `path` when `path` is not empty.
    void value(const std::string& path, int depth)
    {
        if (depth > kMaxDepth)
            fail("nested too deeply");
        switch (peek()) {
        case '{':
            object(path, depth);
            break;
        case '[':
            array(depth);
            break;
        case '"': {
            std::string s = string();
            if (!path.empty())
                strings_[path] = std::move(s);
            break;
        }
        default:
            literal();
        }
    }

    void object(const std::string& path, int depth)
    {
        expect('{');
        if (peek() == '}') {
            ++at_;
            return;
        }
        do {
            if (peek() != '"')
                fail("member name expected");
            const std::string name = string();
            expect(':');
            value(path.empty() ? name : path + "/" + name, depth + 1);
        } while (more('}'));
    }

    void array(int depth)
    {
        expect('[');
        if (peek() == ']') {
            ++at_;
            return;
        }
        do
            value("", depth + 1);
        while (more(']'));
    }

    // After a member or element: true on ',', false on the closing bracket.
    bool more(char close)
    {
        const char c = peek();
        ++at_;
        if (c == ',')
            return true;
        if (c != close)
            fail(std::string("',' or '") + close + "' expected");
        return false;
    }

    std::string string()
    {
        ++at_; // the opening quote
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_++];
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in a string");
            if (c == '\\')
                escape(out);
            else
                out += c;
        }
        if (at_ == text_.size())
            fail("unterminated string");
        ++at_;
        return out;
    }

    void escape(std::string& out)
    {
        if (at_ == text_.size())
            fail("unterminated escape");
        const char c = text_[at_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            appendUtf8(out, hex4());
            return;
        default:
            fail("unknown escape");
        }
    }

    std::uint32_t hex4()
    {
        if (text_.size() - at_ < 4)
            fail("short \\u escape");
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return code;
    }

    // Code points of the basic plane only; a file name needs no more, and a
    // surrogate half stays as its own (invalid) character.
    static void appendUtf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A number, true, false or null: one run of the characters they are made of.
    void literal()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && isLiteralChar(text_[at_]))
            ++at_;
        const std::string_view word = text_.substr(start, at_ - start);
        if (word == "true" || word == "false" || word == "null" || isNumber(word))
            return;
        at_ = start;
        fail("value expected");
    }

    static bool isLiteralChar(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
    }

    // JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool isNumber(std::string_view s)
    {
        std::size_t i = 0;
        const auto digits = [&] {
            const std::size_t from = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9')
                ++i;
            return i - from;
        };
        if (i < s.size() && s[i] == '-')
            ++i;
        const std::size_t intStart = i;
        const std::size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && s[intStart] == '0'))
            return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (digits() == 0)
                return false;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-'))
                ++i;
            if (digits() == 0)
                return false;
        }
        return i == s.size();
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::map<std::string, std::string> strings_;
};

// JSON string literal of a file name.
std::string quoted(const std::string& s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

ApplicationFiles parseManifest(std::string_view json)
{
    const auto strings = JsonStrings(json).read();
    const auto bin = strings.find("manifest/application/bin_file");
    const auto dat = strings.find("manifest/application/dat_file");
    if (bin == strings.end() && dat == strings.end())
        throw DfuError("manifest.json names no application");
    if (bin == strings.end() || bin->second.empty())
        throw DfuError("manifest.json names no firmware file (bin_file) for the application");
    if (dat == strings.end() || dat->second.empty())
        throw DfuError("manifest.json names no init packet file (dat_file) for the application");
    return {bin->second, dat->second};
}

std::string manifestJson(const ApplicationFiles& files)
{
    return "{\n    \"manifest\": {\n        \"application\": {\n            \"bin_file\": " + quoted(files.binFile)
        + ",\n            \"dat_file\": " + quoted(files.datFile) + "\n        }\n    }\n}\n";
}

} // namespace zel::dfu
