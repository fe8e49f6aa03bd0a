#include "tests/support/server_records.h"

#include <stdexcept>
#include <variant>

#include "records_server/records_server.h"

namespace zel::test {

void storeOnServer(const std::string& url, const std::vector<RunRecord>& records)
{
    auto opened = RecordsServer::open(url, -1);
    if (const auto* trouble = std::get_if<ServerTrouble>(&opened))
        throw std::runtime_error("records server not reached: " + trouble->why);
    if (const auto trouble = std::get<RecordsServer>(opened).send(records))
        throw std::runtime_error("records not stored: " + trouble->why);
}

} // namespace zel::test
