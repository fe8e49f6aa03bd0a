/*
 * Stores run records on a test's server and takes its tables back to an older form.
 * kSchema2Columns picks both the columns dropped and those the SQL adds again, so the two stay in
 * step. Trouble in reaching the server or storing comes out as an exception.
 */
#include "tests/support/server_records.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "history/record_chain.h"
#include "history/record_columns.h"
#include "records_server/records_server.h"
#include "records_server/server_schema.h"
#include "tests/support/pg_server.h"

namespace zel::test {

void storeOnServer(const std::string& url, const std::vector<RunRecord>& records)
{
    auto opened = RecordsServer::open(url, -1);
    if (const auto* trouble = std::get_if<ServerTrouble>(&opened))
        throw std::runtime_error("records server not reached: " + trouble->why);
    if (const auto trouble = std::get<RecordsServer>(opened).send(records))
        throw std::runtime_error("records not stored: " + trouble->why);
}

void makeSchema1Tables(const PgServer& server, const std::string& database)
{
    // Only the first column goes without a comma, giving one statement: DROP COLUMN
    // operator_login, DROP COLUMN operator and so on.
    std::string drop = "ALTER TABLE update_records";
    for (const auto& column : kSchema2Columns)
        drop.append(&column == &kSchema2Columns.front() ? " DROP COLUMN " : ", DROP COLUMN ").append(column);
    // Deleting before inserting leaves 1 as the only row.
    server.admin(database, drop + "; DELETE FROM update_records_schema; INSERT INTO update_records_schema VALUES (1)");
}

std::string schema2ColumnsSql()
{
    // Follows the order of recordColumns(); a listed name it lacks is skipped without an error.
    std::vector<const RecordColumn*> added;
    for (const auto& c : recordColumns()) {
        if (std::find(kSchema2Columns.begin(), kSchema2Columns.end(), c.name) != kSchema2Columns.end())
            added.push_back(&c);
    }
    return serverAddColumnsSql(added);
}

RunRecord sealedCopy(RunRecord record, const std::string& seal)
{
    // Fixed values, none computed from the record; the quote and semicolon test escaping too.
    record.account = {"tech7", "Zoë O'Neil", "WO-4711; urgent", "not synchronised", "2.1.0"};
    record.seal = {7, kChainStart, seal, "2026-12-01T09:00:02.345Z",
        "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
        "24"
        "655141438e7a100b"};
    return record;
}

} // namespace zel::test
