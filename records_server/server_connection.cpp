#include "records_server/server_connection.h"

#include <poll.h>

#include <string_view>
#include <utility>

#include "catalogue/wire_text.h"
#include "records_server/bounded_wait.h"
#include "records_server/name_lookup.h"
#include "records_server/records_address.h"

namespace zel {
namespace {

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool holds(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// What a wait for the server says when it ends without an answer.
constexpr const char* kNoAnswer = "no answer";

// The values as libpq takes them: text, or a null pointer for NULL.
std::vector<const char*> textsOf(const std::vector<ServerValue>& values)
{
    // The pointers lead into `values`, which must stay alive and unchanged until libpq has taken
    // the statement.
    std::vector<const char*> texts;
    for (const auto& value : values)
        texts.push_back(value ? value->c_str() : nullptr);
    return texts;
}

} // namespace

ServerValue ServerRows::value(int row, int column) const
{
    // PQgetvalue() gives an empty string for NULL as well, so only this test tells the two apart.
    if (PQgetisnull(result_.get(), row, column))
        return std::nullopt;
    return wireText(std::string_view(
        PQgetvalue(result_.get(), row, column), static_cast<std::size_t>(PQgetlength(result_.get(), row, column))));
}

bool refusedForContent(const ServerTrouble& trouble)
{
    const std::string& state = trouble.state;
    return state.starts_with("22") || state.starts_with("23") || state == "54000";
}

std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets)
{
    for (const auto& secret : secrets) {
        // An empty text is found at every position, so the loop below would never end. open()
        // passes one whenever the address has no password.
        if (secret.empty())
            continue;
        // Searching goes on behind the three stars; otherwise a password of "*" would be found in
        // its own replacement forever. With the secret "abc", "x abc y" is replaced at 2 and
        // searched on from 5.
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

std::string plainReason(const std::string& message)
{
    // What libpq and the server say, and the words for it; where `also` is
    // given, the message must hold it too.
    static const struct {
        const char* part;
        const char* also;
        const char* words;
    } kReasons[] = {
        {"could not translate host name", nullptr, "no such host"},
        {"Connection refused", nullptr, "connection refused"},
        {"No such file or directory", nullptr, "connection refused (no server at that socket)"},
        {"password authentication failed", nullptr, "authentication failed"},
        {"no password supplied", nullptr, "authentication failed (no password given; see ~/.pgpass)"},
        {"authentication failed", nullptr, "authentication failed"},
        {"SSL was required", nullptr, "TLS required, but the server offers none"},
        {"no encryption", nullptr, "TLS required by the server"},
        // sslmode=verify-ca or verify-full on a bench without the root
        // certificate: nothing is wrong with the server's.
        {"root certificate file", "does not exist",
            "the bench has no root certificate to check the server's TLS certificate with (libpq looks for"
            " ~/.postgresql/root.crt, or the file that sslrootcert= names)"},
        {"certificate", nullptr, "the server's TLS certificate was not accepted"},
        {"no pg_hba.conf entry", nullptr, "the server does not let this bench in (pg_hba.conf)"},
        {"database \"", "does not exist", "no such database"},
        {"role \"", "does not exist", "no such role"},
        {"server closed the connection", nullptr, "the server closed the connection"},
        {"terminating connection", nullptr, "the server closed the connection"},
        {"Network is unreachable", nullptr, "network unreachable"},
    };
    for (const auto& reason : kReasons) {
        if (holds(message, reason.part) && (reason.also == nullptr || holds(message, reason.also)))
            return reason.words;
    }
    return firstLine(message);
}

ServerConnection::ServerConnection(Handle connection, int stop, ServerLimits limits, std::unique_ptr<Listener> listener)
    : listener_(std::move(listener))
    , connection_(std::move(connection))
    , stop_(stop)
    , limits_(limits)
{
    PQsetNoticeReceiver(connection_.get(), &ServerConnection::notice, listener_.get());
}

std::variant<ServerConnection, ServerTrouble> ServerConnection::open(
    const std::string& url, int stop, ServerLimits limits, ServerNotices* notices)
{
    const auto secret = passwordIn(url);
    if (!secret)
        return ServerTrouble{"the records URL is not a connection string (URI or key=value) that libpq reads"};
    const WaitBound bound{std::chrono::steady_clock::now(), limits.connect};
    const auto hosts = lookUpHosts(url, stop, bound);
    if (const auto* trouble = std::get_if<ServerTrouble>(&hosts)) {
        ServerTrouble told = *trouble;
        told.why = wireText(withoutSecrets(told.why, {*secret}));
        return told;
    }
    // The address first: the hosts with their addresses go over its own.
    std::vector<const char*> keys{"dbname"};
    std::vector<const char*> values{url.c_str()};
    for (const auto& [key, value] : std::get<HostOptions>(hosts)) {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    // After the address, so that the program's text goes as UTF-8 whatever
    // the address says: a server whose database holds another encoding
    // converts it, and refuses the record whose text it cannot hold.
    keys.insert(keys.end(), {"fallback_application_name", "client_encoding", nullptr});
    values.insert(values.end(), {"zel-update", "UTF8", nullptr});
    Handle handle(PQconnectStartParams(keys.data(), values.data(), 1));
    if (!handle)
        return ServerTrouble{"out of memory"};
    ServerConnection connection(
        std::move(handle), stop, limits, std::make_unique<Listener>(Listener{{*secret}, shownAddress(url), notices}));
    PGconn* raw = connection.connection_.get();
    PostgresPollingStatusType status = PQstatus(raw) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED)
            return connection.failure(PQerrorMessage(raw));
        if (auto trouble
            = awaitAnswer(PQsocket(raw), status == PGRES_POLLING_READING ? POLLIN : POLLOUT, stop, bound, kNoAnswer))
            return *trouble;
        status = PQconnectPoll(raw);
    }
    // A password libpq found elsewhere (~/.pgpass, PGPASSWORD) is as secret.
    if (const char* used = PQpass(raw); used && *used)
        connection.listener_->secrets.emplace_back(used);
    PQsetnonblocking(raw, 1);
    if (auto trouble = connection.convertNothingForAnyBytes())
        return *trouble;
    return connection;
}

// A database of encoding SQL_ASCII converts nothing and keeps any bytes,
// some of them perhaps no UTF-8 text (another program wrote them): asked for
// UTF-8, the server would refuse to send them. They are read as they are,
// made text where they come in (ServerRows::value); the bench's own text
// goes in as the UTF-8 it is.
std::optional<ServerTrouble> ServerConnection::convertNothingForAnyBytes()
{
    const char* encoding = PQparameterStatus(connection_.get(), "server_encoding");
    if (encoding == nullptr || std::string_view(encoding) != "SQL_ASCII")
        return std::nullopt;
    auto set = query("SET client_encoding TO 'SQL_ASCII'");
    if (auto* trouble = std::get_if<ServerTrouble>(&set))
        return *trouble;
    return std::nullopt;
}

// The server's words, and libpq's, may hold any bytes.
ServerTrouble ServerConnection::failure(const std::string& libpqText) const
{
    return {wireText(withoutSecrets(plainReason(libpqText), listener_->secrets))};
}

// libpq's notice receiver: every notice the server sends comes here instead
// of to standard error.
void ServerConnection::notice(void* listener, const PGresult* notice)
{
    const auto& told = *static_cast<const Listener*>(listener);
    if (!told.notices)
        return;
    const auto field = [notice, &told](int code) {
        const char* value = PQresultErrorField(notice, code);
        return withoutSecrets(value ? value : "", told.secrets);
    };
    std::string severity = field(PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity.empty())
        severity = field(PG_DIAG_SEVERITY);
    told.notices->take(told.server, {severity, field(PG_DIAG_SQLSTATE), field(PG_DIAG_MESSAGE_PRIMARY)});
}

bool ServerConnection::usable() const
{
    // Asks libpq only, not the server: a connection that was lost shows up here once a call has
    // run into it.
    return PQstatus(connection_.get()) == CONNECTION_OK;
}

ServerAnswer ServerConnection::query(const std::string& sql, const std::vector<ServerValue>& values)
{
    const auto texts = textsOf(values);
    // With parameters libpq takes a single statement. No types are given, so the server infers
    // them, and the values go and come as text.
    const int sent = values.empty() ? PQsendQuery(connection_.get(), sql.c_str())
                                    : PQsendQueryParams(connection_.get(), sql.c_str(), static_cast<int>(texts.size()),
                                        nullptr, texts.data(), nullptr, nullptr, 0);
    if (!sent)
        return failure(PQerrorMessage(connection_.get()));
    return answer();
}

std::optional<ServerTrouble> ServerConnection::prepare(const std::string& name, const std::string& sql)
{
    if (!PQsendPrepare(connection_.get(), name.c_str(), sql.c_str(), 0, nullptr))
        return failure(PQerrorMessage(connection_.get()));
    auto prepared = answer();
    if (auto* trouble = std::get_if<ServerTrouble>(&prepared))
        return *trouble;
    return std::nullopt;
}

ServerAnswer ServerConnection::run(const std::string& name, const std::vector<ServerValue>& values)
{
    const auto texts = textsOf(values);
    if (!PQsendQueryPrepared(
            connection_.get(), name.c_str(), static_cast<int>(texts.size()), texts.data(), nullptr, nullptr, 0))
        return failure(PQerrorMessage(connection_.get()));
    return answer();
}

std::optional<ServerTrouble> ServerConnection::commit()
{
    auto committed = query("COMMIT");
    if (auto* trouble = std::get_if<ServerTrouble>(&committed))
        return *trouble;
    // This status is the only sign of a rolled-back transaction, since query() reports no trouble
    // for it.
    if (std::get<ServerRows>(committed).status() != "COMMIT")
        return ServerTrouble{"the server rolled the transaction back: a statement in it had failed"};
    return std::nullopt;
}

ServerAnswer ServerConnection::answer()
{
    PGconn* raw = connection_.get();
    const WaitBound bound{std::chrono::steady_clock::now(), limits_.answer};
    const auto await = [&](short events) -> std::optional<ServerTrouble> {
        if (auto trouble = awaitAnswer(PQsocket(raw), events, stop_, bound, kNoAnswer))
            return trouble;
        if (!PQconsumeInput(raw))
            return failure(PQerrorMessage(raw));
        return std::nullopt;
    };
    for (int flushed; (flushed = PQflush(raw)) != 0;) {
        if (flushed < 0)
            return failure(PQerrorMessage(raw));
        if (auto trouble = await(POLLIN | POLLOUT))
            return *trouble;
    }
    std::optional<ServerRows> last;
    std::optional<ServerTrouble> trouble;
    for (;;) {
        while (PQisBusy(raw)) {
            if (auto waited = await(POLLIN))
                return *waited;
        }
        PGresult* result = PQgetResult(raw);
        if (result == nullptr)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !trouble) {
            const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            trouble = failure(primary ? primary : PQerrorMessage(raw));
            trouble->state = state ? state : "";
            // The server's words for what it found in a record, made text.
            if (primary && refusedForContent(*trouble))
                trouble->why = wireText(withoutSecrets(firstLine(primary), listener_->secrets));
        }
        last.emplace(result);
    }
    if (trouble)
        return *trouble;
    if (!last)
        return failure(PQerrorMessage(raw));
    return std::move(*last);
}

} // namespace zel
