#include "records_server/command_line_password.h"

#include <cstring>

#include "records_server/records_address.h"

namespace zel {

const char* const kPasswordArgumentWarning
    = "the password in --records-url was on the command line, which every user of this machine can read (ps); "
      "the program hid it once it had started, but until then it was there to see, and it stays in the shell's "
      "history. Keep the password in ~/.pgpass (or the file PGPASSFILE names) and give the address without it: "
      "--records-url, ZEL_RECORDS_URL or /etc/zel-update/records.conf.";

std::string withPasswordHidden(const std::string& url)
{
    const auto password = passwordIn(url);
    if (!password || password->empty())
        return url;
    std::string hidden = url;
    const std::size_t length = password->size();
    for (auto at = hidden.find(*password); at != std::string::npos; at = hidden.find(*password, at + length))
        hidden.replace(at, length, length, '*');
    // Where it stood, the address now holds stars; elsewhere it still holds
    // the password in some other form, so nothing of it is shown.
    if (passwordIn(hidden) == std::string(length, '*'))
        return hidden;
    return std::string(url.size(), '*');
}

bool hidePasswordArguments(int argc, char** argv)
{
    bool hidden = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--records-url") != 0)
            continue;
        char* value = argv[++i];
        const std::string shown = withPasswordHidden(value);
        if (shown == value)
            continue;
        std::memcpy(value, shown.data(), shown.size());
        hidden = true;
    }
    return hidden;
}

} // namespace zel
