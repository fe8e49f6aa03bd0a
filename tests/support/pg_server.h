#pragma once
// A real PostgreSQL server for the tests and the records benchmark, from
// Debian's packages: a new cluster in a temporary folder, listening on a
// socket in that folder and on 127.0.0.1 at a free port, stopped and removed
// with the object. The server refuses to run as root, and CI runs as root:
// then it runs as Debian's `postgres` user. It dies with the program that
// started it, should that program die first.
//
// Roles: `admin` (the superuser, by the socket without a password) and
// `bench` (password kBenchPassword, on 127.0.0.1 with SCRAM), which owns
// the databases made for the tests and so may make tables in them.
//
// With TLS on, the server also takes TLS connections on 127.0.0.1, with a
// self-signed certificate for the name "localhost" made for it with openssl:
// a client that takes that certificate as its root (sslrootcert=) checks the
// server's with it.

#include <string>
#include <vector>

namespace zel::test {

class PgServer {
public:
    static constexpr const char* kBenchPassword = "bench-pw";
    enum class Tls { Off, On };

    // Makes the cluster and starts the server; throws when it cannot.
    explicit PgServer(Tls tls = Tls::Off);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    void stop(); // a fast shutdown: sessions are ended, open transactions lost
    void start(); // again, at the same port
    bool running() const { return pid_ > 0; }

    // A new, empty database owned by `bench`; its name.
    std::string newDatabase();

    // `bench`'s address of `database` on the socket (no password needed).
    std::string socketUrl(const std::string& database, const std::string& user = "bench") const;
    // An address of `database` on 127.0.0.1 as a URI with a password.
    std::string tcpUrl(const std::string& database, const std::string& password = kBenchPassword) const;

    // Runs `sql` as the administrator in `database`; each row's columns
    // joined by "|", NULL as "NULL". Throws when it fails.
    std::vector<std::string> admin(const std::string& database, const std::string& sql) const;

    int port() const { return port_; }
    // The server's certificate, with TLS on.
    std::string certificate() const { return folder_ + "/server.crt"; }

private:
    void run(const std::vector<std::string>& command, bool wait);
    void makeCertificate();
    void waitUntilReady();

    std::string folder_;
    std::string bin_;
    int port_ = 0;
    int pid_ = -1;
    unsigned uid_ = 0;
    unsigned gid_ = 0;
    bool switchUser_ = false;
    bool tls_ = false;
    int databases_ = 0;
};

} // namespace zel::test
