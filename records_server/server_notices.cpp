/*
 * Turns notices into lines for the program's callback. take() picks what to say under the mutex,
 * noticeLine() words it, and the callback runs once the lock is released.
 */
#include "records_server/server_notices.h"

#include "catalogue/wire_text.h"

namespace zel {
namespace {

// `text` (UTF-8) cut to at most `longest` bytes at a character's start, and
// an ellipsis where it was cut.
std::string cut(std::string text, std::size_t longest)
{
    if (text.size() <= longest)
        return text;
    // The ellipsis comes on top of `longest`: a message cut at 300 bytes can take 303.
    text.resize(characterStart(text, longest));
    return text + "\u2026";
}

} // namespace

std::string noticeLine(const std::string& server, const ServerNotice& notice)
{
    const std::string severity = notice.severity.empty() ? "NOTICE" : wireText(notice.severity);
    return "The records server " + server + " says: " + severity + ": "
        + cut(wireText(notice.message), ServerNotices::kLongestMessage);
}

ServerNotices::ServerNotices(Tell tell)
    : tell_(std::move(tell))
{
}

void ServerNotices::take(const std::string& server, const ServerNotice& notice)
{
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        auto cause = std::make_pair(notice.state, notice.message);
        if (!tell_ || told_.contains(cause))
            return;
        // The eleventh cause gets the closing line and is not stored; later new ones end in
        // silence.
        if (told_.size() < kToldCauses) {
            told_.insert(std::move(cause));
            line = noticeLine(server, notice);
        } else if (!more_) {
            more_ = true;
            line = "The records server " + server + " says more; its further notices are not shown.";
        } else {
            return;
        }
    }
    // Outside the lock, so `tell_` may call take() again without deadlock, but two threads can be
    // in it at once.
    tell_(line);
}

} // namespace zel
