/*
 * Picks the records server's address from the option, the environment or the configuration file,
 * in that order, and takes it apart with libpq's own parser for display or for its password. The
 * display goes by a fixed list of keywords to show, so a value under another keyword, the password
 * among them, stays out of the text. The machine's host name serves as a bench's name here too.
 */
#include "records_server/records_address.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "catalogue/wire_text.h"
#include "history/bench_name.h"

namespace zel {
namespace {

struct FreeOptions {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

// The options libpq reads from `url`; none when it cannot. libpq's own
// message is not kept: it may quote the text, password and all.
Options parsed(const std::string& url)
{
    // libpq allocates the message when parsing fails and leaves freeing it to the caller; freeing
    // a null one does nothing.
    char* message = nullptr;
    Options options(PQconninfoParse(url.c_str(), &message));
    PQfreemem(message);
    return options;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The first line of `file` that is neither blank nor a comment.
std::optional<std::string> configuredUrl(const std::filesystem::path& file)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        if (!line.empty() && line.front() != '#')
            return line;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> recordsUrl(const std::optional<std::string>& option, const std::filesystem::path& configFile)
{
    // An option that was given decides even when it is empty, while an empty environment variable
    // counts as unset and lets the file be read.
    if (option)
        return option->empty() ? std::nullopt : option;
    if (const char* variable = std::getenv(kRecordsUrlVariable); variable && *variable)
        return std::string(variable);
    return configuredUrl(configFile);
}

std::string shownAddress(const std::string& url)
{
    const Options options = parsed(url);
    if (!options)
        return "(a records URL that libpq cannot read)";
    static const char* const kShown[] = {"host", "hostaddr", "port", "dbname", "user", "service", "sslmode"};
    std::string shown;
    for (const char* key : kShown) {
        // PQconninfoParse inserts no defaults, so a keyword the text does not name has a null val;
        // a null keyword ends the array.
        for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
            if (std::strcmp(option->keyword, key) != 0 || option->val == nullptr || *option->val == '\0')
                continue;
            shown += shown.empty() ? "" : " ";
            shown.append(key).append("=").append(wireText(option->val));
        }
    }
    return shown.empty() ? "(libpq's defaults)" : shown;
}

std::optional<std::string> passwordIn(const std::string& url)
{
    const Options options = parsed(url);
    if (!options)
        return std::nullopt;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val)
            return std::string(option->val);
    }
    return std::string();
}

std::string hostBenchName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // gethostname is given one byte less than the buffer holds, so the last byte stays zero and a
    // name cut short is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "unnamed bench";
    // Whatever bytes the administrator gave the machine; records hold text
    // of a bench name's length.
    return fitBenchName(name);
}

} // namespace zel
