/*
 * Draws a random UUID through libuuid and returns its lower-case text.
 */
#include "history/record_uuid.h"

#include <uuid/uuid.h>

namespace zel {

std::string newRecordUuid()
{
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

} // namespace zel
