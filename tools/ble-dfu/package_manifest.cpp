#include "tools/ble-dfu/package_manifest.h"

#include <nlohmann/json.hpp>

#include "tools/ble-dfu/dfu_error.h"

namespace zel::dfu {

namespace {

using Json = nlohmann::json;

// Nesting beyond this is no manifest; Nordic's manifests are three levels deep.
constexpr int kMaxDepth = 32;

// The library's messages start with an identifier ("[json.exception.parse_error.101] ");
// what follows says where the text went wrong and how.
std::string reasonOf(const Json::exception& error)
{
    std::string text = error.what();
    const auto end = text.find("] ");
    if (text.starts_with("[json.exception.") && end != std::string::npos)
        text.erase(0, end + 2);
    return text;
}

Json parseJson(std::string_view text)
{
    // Called at every value; refusing deep nesting here keeps a hostile
    // manifest from building an equally deep tree.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            throw DfuError(
                "manifest.json is no valid manifest (nested more than " + std::to_string(kMaxDepth) + " levels deep)");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const Json::exception& error) {
        throw DfuError("manifest.json is no valid JSON (" + reasonOf(error) + ")");
    }
}

// The object member `key` of `parent`, or nothing when either is no object.
const Json* objectMember(const Json* parent, const char* key)
{
    if (!parent || !parent->is_object())
        return nullptr;
    const auto member = parent->find(key);
    return member == parent->end() || !member->is_object() ? nullptr : &*member;
}

// The string member `key` of the application, or nothing when it is none.
const std::string* fileName(const Json* application, const char* key)
{
    if (!application)
        return nullptr;
    const auto member = application->find(key);
    return member == application->end() || !member->is_string() ? nullptr : member->get_ptr<const std::string*>();
}

void checkFileName(const std::string* name, const char* key, const char* what)
{
    if (!name || name->empty())
        throw DfuError(std::string("manifest.json names no ") + what + " (" + key + ") for the application");
    // The archive looks entries up by C string: the name would end early.
    if (name->find('\0') != std::string::npos)
        throw DfuError(std::string("manifest.json names the ") + what + " (" + key + ") with a NUL character in it");
}

} // namespace

ApplicationFiles parseManifest(std::string_view json)
{
    const Json manifest = parseJson(json);
    const Json* application = objectMember(objectMember(&manifest, "manifest"), "application");
    const std::string* bin = fileName(application, "bin_file");
    const std::string* dat = fileName(application, "dat_file");
    if (!bin && !dat)
        throw DfuError("manifest.json names no application");
    checkFileName(bin, "bin_file", "firmware file");
    checkFileName(dat, "dat_file", "init packet file");
    return {*bin, *dat};
}

std::string manifestJson(const ApplicationFiles& files)
{
    Json application = Json::object();
    application["bin_file"] = files.binFile;
    application["dat_file"] = files.datFile;
    Json manifest = Json::object();
    manifest["manifest"]["application"] = std::move(application);
    // A name that is no UTF-8 is written with U+FFFD rather than refused; no
    // package this program makes has one.
    return manifest.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace zel::dfu
