#pragma once
// A password written into --records-url. Every user of the machine reads
// every process's command line (ps, /proc/PID/cmdline): a password there is
// no secret. The program says so once on standard error, with the ways that
// keep a password secret, and writes over the password in its own arguments
// as soon as it has read them, so that from then on the process list shows
// stars where it stood. Until that moment, in the shell's history and in the
// command line of whatever started the program, it stays as it was given.

#include <string>

namespace zel {

// What the program says when --records-url held a password, after its
// "warning: ".
extern const char* const kPasswordArgumentWarning;

// `url` with its password written over with '*', as long as it was; all of
// `url` where the password does not stand in it as it is (written with
// %-escapes, or with a backslash before a quote). Unchanged when it holds no
// password or is no address that libpq reads.
std::string withPasswordHidden(const std::string& url);

// Writes over the password of each --records-url among the program's `argc`
// arguments `argv`, in place (records_server/records_address.h reads the
// address); true when there was one.
bool hidePasswordArguments(int argc, char** argv);

} // namespace zel
