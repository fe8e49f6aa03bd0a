/*
 * Runs a PostgreSQL server of the tests' own in a temporary folder that holds its data, socket,
 * log and certificate. The constructor prepares the folder, has `run` execute initdb, starts the
 * server and creates the role that tests log in with. `run` either waits for a program or keeps it
 * as the server in `pid_`, which `waitUntilReady` and `stop` then use. `stop` leaves the folder
 * alone, so a later `start` finds the same data on the same port; the destructor removes it.
 * Administration goes over the socket, while `tcpUrl` gives the tests' role its address.
 */
#include "tests/support/pg_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// The newest server of Debian's packages: /usr/lib/postgresql/<version>/bin.
std::string serverPrograms()
{
    fs::path newest;
    int newestVersion = 0;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql")) {
        // Compared as numbers, so 10 beats 9; a name that does not begin with a number gives 0 and
        // is passed over.
        const int version = std::atoi(entry.path().filename().c_str());
        // A version's folder may exist without the server in it, for instance when only client
        // programs are installed.
        if (version > newestVersion && fs::exists(entry.path() / "bin" / "postgres")) {
            newestVersion = version;
            newest = entry.path() / "bin";
        }
    }
    if (newest.empty())
        throw std::runtime_error("no PostgreSQL server in /usr/lib/postgresql (apt-get install postgresql)");
    return newest;
}

// A port on 127.0.0.1 that nobody listens on now.
int freePort()
{
    // The address keeps port 0, which lets the kernel choose a free port at `bind`; `getsockname`
    // then tells which.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(probe);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lets a `unique_ptr` release the connection when `admin` throws; libpq wants `PQfinish` even
// after a failed connect.
struct FinishConnection {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};

} // namespace

PgServer::PgServer(Tls tls)
    : bin_(serverPrograms())
    , port_(freePort())
    , tls_(tls == Tls::On)
{
    // `mkdtemp` writes the real name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "zel-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    // PostgreSQL refuses to run as root. Its programs then run as postgres, and the folder must
    // change hands because `mkdtemp` opens it to its owner alone.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user)
            throw std::runtime_error("running as root, and there is no postgres user to run the server");
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        switchUser_ = true;
        if (::chown(folder_.c_str(), uid_, gid_) != 0)
            throw std::runtime_error("chown " + folder_);
    }
    // On the socket anyone is trusted, so `admin` needs no password; over TCP the password is
    // really checked, so a wrong one fails as it should.
    run({bin_ + "/initdb", "-D", folder_ + "/data", "-U", "admin", "-E", "UTF8", "--locale=C", "--no-sync",
            "--auth-local=trust", "--auth-host=scram-sha-256"},
        true);
    // Must come before the start, whose TLS settings name these files.
    if (tls_)
        makeCertificate();
    start();
    admin("postgres", std::string("CREATE ROLE bench LOGIN PASSWORD '") + kBenchPassword + "'");
}

PgServer::~PgServer()
{
    // The server writes into the folder until it has ended, so it goes first.
    stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Runs a program of the server's as its user, its output into the log; waits
// for it to end, or keeps it as the server.
void PgServer::run(const std::vector<std::string>& command, bool wait)
{
    const std::string log = folder_ + "/server.log";
    // Built before the fork: in the child of a process with threads, allocating memory could block
    // on a lock that no one will release.
    std::vector<char*> argv;
    for (const auto& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Opened by the parent, so the child can write to the log whatever user it becomes.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The child only changes its user and its descriptors before exec.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The user changes last, since without root's rights the groups could no longer be
        // changed. Exit codes 126 and 127 reach the caller as a failed command or as a server that
        // ended at its start.
        if (switchUser_ && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0))
            ::_exit(126);
        // Set after the change of user, which clears it: the server ends
        // with the tests, however they end.
        ::prctl(PR_SET_PDEATHSIG, SIGINT);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (child < 0)
        throw std::runtime_error("fork");
    if (!wait) {
        pid_ = child;
        return;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal counts as failure too; the error carries the whole log, earlier programs'
    // output included.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command[0] + " failed:\n" + contentOf(log));
}

// A key and a certificate for "localhost", valid for a day, the server's
// own: it takes a key only that none but its owner can read.
void PgServer::makeCertificate()
{
    const std::string key = folder_ + "/server.key";
    // Goes through `run` so that the key belongs to the server's user. `-nodes` leaves it without
    // a passphrase, which the server would otherwise ask for at its start.
    run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", certificate(), "-days", "1", "-subj", "/CN=localhost", "-addext",
            "subjectAltName=DNS:localhost"},
        true);
    if (::chmod(key.c_str(), 0600) != 0)
        throw std::runtime_error("chmod " + key);
}

void PgServer::start()
{
    if (running())
        return;
    // `-k` puts the socket into the folder where `socketUrl` looks for it. With the three "off"
    // settings a crash of the machine could ruin the data, which does not matter for a folder
    // deleted after the tests.
    std::vector<std::string> command{bin_ + "/postgres", "-D", folder_ + "/data", "-p", std::to_string(port_), "-k",
        folder_, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
        "full_page_writes=off", "-c", "max_connections=40"};
    if (tls_)
        command.insert(command.end(),
            {"-c", "ssl=on", "-c", "ssl_cert_file=" + certificate(), "-c", "ssl_key_file=" + folder_ + "/server.key"});
    run(command, false);
    waitUntilReady();
}

void PgServer::waitUntilReady()
{
    const std::string address = socketUrl("postgres", "admin");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // `PQping` needs no valid login and reports OK only once the server accepts connections.
    while (PQping(address.c_str()) != PQPING_OK) {
        int status = 0;
        // A server that dies early is reported at once with its log, not after the full minute.
        // This call has reaped it, hence the -1.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error(
                "the PostgreSQL server ended at its start:\n" + contentOf(folder_ + "/server.log"));
        }
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("the PostgreSQL server did not start:\n" + contentOf(folder_ + "/server.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// SIGINT asks PostgreSQL for a fast shutdown, which drops open connections; SIGTERM would wait for
// clients to leave. Waiting for the end frees the port and the data folder for a new `start`.
void PgServer::stop()
{
    if (!running())
        return;
    ::kill(pid_, SIGINT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string PgServer::newDatabase()
{
    // The counter runs on over a stop and start, so names do not collide with databases already in
    // the data folder: records_1, records_2 and so on.
    const std::string name = "records_" + std::to_string(++databases_);
    admin("postgres", "CREATE DATABASE " + name + " OWNER bench");
    return name;
}

std::string PgServer::socketUrl(const std::string& database, const std::string& user) const
{
    // libpq takes a host that begins with a slash as a socket folder and still needs the port,
    // which is part of the socket's file name.
    return "host=" + folder_ + " port=" + std::to_string(port_) + " dbname=" + database + " user=" + user;
}

std::string PgServer::tcpUrl(const std::string& database, const std::string& password) const
{
    // The password goes in as it is, so characters with a meaning in a URL must come
    // percent-encoded.
    return "postgresql://bench:" + password + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::vector<std::string> PgServer::admin(const std::string& database, const std::string& sql) const
{
    const std::unique_ptr<PGconn, FinishConnection> connection(PQconnectdb(socketUrl(database, "admin").c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("admin connection: ") + PQerrorMessage(connection.get()));
    // Several statements in one string run as one transaction, and only the last result comes
    // back. CREATE DATABASE cannot run in a transaction block and so needs a call of its own.
    const std::unique_ptr<PGresult, ClearResult> result(PQexec(connection.get(), sql.c_str()));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    std::vector<std::string> rows;
    // A command without a result has no rows and gives an empty list; a row of 1 and a null
    // becomes "1|NULL".
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::string text;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            text += column ? "|" : "";
            text += PQgetisnull(result.get(), row, column) ? "NULL" : PQgetvalue(result.get(), row, column);
        }
        rows.push_back(text);
    }
    return rows;
}

} // namespace zel::test
