// libpq, loaded the first time the program talks to a records server.
//
// libpq brings OpenSSL, Kerberos, LDAP and GnuTLS with it; loaded with the
// program, the dynamic linker maps and relocates all of them and GnuTLS
// initialises itself, some 4.5 MB of resident memory in every process,
// also in the many that never have a records server (most benches). So the
// program is not linked with libpq: each libpq call the records server code
// makes (server_connection.cpp, name_lookup.cpp, records_address.cpp) lands
// on the function of the same name here, which loads libpq.so.5 on its first
// use and calls libpq's own. Where libpq cannot be loaded (an installation without the
// package's dependency libpq5), a connection fails with a message that says
// so, and an address is not understood; nothing else changes.
//
// A libpq call without a line here does not link: add it to the list.

#include <dlfcn.h>
#include <libpq-fe.h>

#include <bit>
#include <string>

namespace {

constexpr const char* kLibpq = "libpq.so.5";

struct Library {
    void* handle = nullptr;
    std::string failure; // why it could not be loaded
};

const Library& library()
{
    static const Library loaded = [] {
        Library library;
        library.handle = ::dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) {
            const char* why = ::dlerror();
            library.failure = std::string("the PostgreSQL client library ") + kLibpq
                + " could not be loaded: " + (why ? why : "unknown reason") + "\n";
        }
        return library;
    }();
    return loaded;
}

// libpq's function `symbol`; null when libpq could not be loaded.
template <typename Function> Function* find(const char* symbol)
{
    const Library& libpq = library();
    return libpq.handle ? std::bit_cast<Function*>(::dlsym(libpq.handle, symbol)) : nullptr;
}

char* notLoaded()
{
    return const_cast<char*>(library().failure.c_str());
}

// What PQgetvalue gives for a value it cannot read.
char noValue[] = "";

} // namespace

// A libpq function with its result, its parameters and the arguments it
// passes on, and what it gives when libpq could not be loaded.
#define ZEL_ON_DEMAND(Result, name, parameters, arguments, unloaded)                                                   \
    extern "C" Result name parameters                                                                                  \
    {                                                                                                                  \
        static auto* const real = find<decltype(name)>(#name);                                                         \
        return real ? real arguments : unloaded;                                                                       \
    }

// Connecting.
ZEL_ON_DEMAND(PGconn*, PQconnectStartParams, (const char* const* keywords, const char* const* values, int expand),
    (keywords, values, expand), nullptr)
ZEL_ON_DEMAND(PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn), PGRES_POLLING_FAILED)
ZEL_ON_DEMAND(ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
ZEL_ON_DEMAND(char*, PQerrorMessage, (const PGconn* conn), (conn), notLoaded())
ZEL_ON_DEMAND(int, PQsocket, (const PGconn* conn), (conn), -1)
ZEL_ON_DEMAND(char*, PQpass, (const PGconn* conn), (conn), nullptr)
ZEL_ON_DEMAND(const char*, PQparameterStatus, (const PGconn* conn, const char* paramName), (conn, paramName), nullptr)
ZEL_ON_DEMAND(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg), -1)
ZEL_ON_DEMAND(void, PQfinish, (PGconn * conn), (conn), void())
ZEL_ON_DEMAND(PQnoticeReceiver, PQsetNoticeReceiver, (PGconn * conn, PQnoticeReceiver proc, void* arg),
    (conn, proc, arg), nullptr)

// The address.
ZEL_ON_DEMAND(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg), (conninfo, errmsg), nullptr)
ZEL_ON_DEMAND(PQconninfoOption*, PQconninfo, (PGconn * conn), (conn), nullptr)
ZEL_ON_DEMAND(void, PQconninfoFree, (PQconninfoOption * options), (options), void())
ZEL_ON_DEMAND(void, PQfreemem, (void* ptr), (ptr), void())

// Queries, sent and awaited without blocking.
ZEL_ON_DEMAND(int, PQsendQuery, (PGconn * conn, const char* query), (conn, query), 0)
ZEL_ON_DEMAND(int, PQsendQueryParams,
    (PGconn * conn, const char* command, int nParams, const Oid* paramTypes, const char* const* paramValues,
        const int* paramLengths, const int* paramFormats, int resultFormat),
    (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat), 0)
ZEL_ON_DEMAND(int, PQsendPrepare,
    (PGconn * conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes),
    (conn, stmtName, query, nParams, paramTypes), 0)
ZEL_ON_DEMAND(int, PQsendQueryPrepared,
    (PGconn * conn, const char* stmtName, int nParams, const char* const* paramValues, const int* paramLengths,
        const int* paramFormats, int resultFormat),
    (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat), 0)
ZEL_ON_DEMAND(int, PQconsumeInput, (PGconn * conn), (conn), 0)
ZEL_ON_DEMAND(int, PQflush, (PGconn * conn), (conn), -1)
ZEL_ON_DEMAND(int, PQisBusy, (PGconn * conn), (conn), 0)
ZEL_ON_DEMAND(PGresult*, PQgetResult, (PGconn * conn), (conn), nullptr)

// Results.
ZEL_ON_DEMAND(ExecStatusType, PQresultStatus, (const PGresult* res), (res), PGRES_FATAL_ERROR)
ZEL_ON_DEMAND(char*, PQcmdStatus, (PGresult * res), (res), noValue)
ZEL_ON_DEMAND(char*, PQresultErrorField, (const PGresult* res, int fieldcode), (res, fieldcode), nullptr)
ZEL_ON_DEMAND(int, PQntuples, (const PGresult* res), (res), 0)
ZEL_ON_DEMAND(char*, PQgetvalue, (const PGresult* res, int row, int column), (res, row, column), noValue)
ZEL_ON_DEMAND(int, PQgetlength, (const PGresult* res, int row, int column), (res, row, column), 0)
ZEL_ON_DEMAND(int, PQgetisnull, (const PGresult* res, int row, int column), (res, row, column), 1)
ZEL_ON_DEMAND(void, PQclear, (PGresult * res), (res), void())
