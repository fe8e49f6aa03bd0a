/*
 * Turns the argument list into a CliOptions, or throws std::invalid_argument with the message to
 * show. parseOptions() walks the arguments once; the helpers for options with a value share its
 * index, move it on to that value and check the value's form on the way. Only after the walk does
 * checkCombination() judge which options may stand together, so their order on the command line
 * does not matter. Dates are turned into UTC text of one fixed form during the walk, and the later
 * check of a period relies on that form to compare them as plain strings.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <ctime>
#include <iterator>
#include <string_view>
#include <stdexcept>

#include "catalogue/wire_text.h"
#include "history/bench_name.h"
#include "history/run_record.h"

namespace zel::cli {

// The header's extern declaration gives this constant external linkage; without that include a
// const at namespace scope would be private to this translation unit. The text is written by hand
// and not derived from the parser, so a new option, a changed limit or a changed rule of
// combination has to be entered here as well.
const char* const kUsage
    = "usage: zel-update-cli --port PATH --yes [--read-info-only] [--no-class-check] [--header-file FILE]\n"
      "                      [--skip-current] [--max-repeats N] [--json] [--operator NAME] [--reason TEXT]\n"
      "       zel-update-cli --station --yes [--read-info-only] [--no-class-check] [--skip-current]\n"
      "                      [--max-repeats N] [--json] [--operator NAME] [--reason TEXT]\n"
      "       zel-update-cli --history [--waiting] [--port PATH] [--adapter SERIAL] [--bench NAME]\n"
      "                      [--since DATE] [--until DATE] [--json | --csv] [--history-db FILE]\n"
      "                      [--records-url URL]\n"
      "       zel-update-cli --history --since DATE --until DATE --report FILE.pdf [--port PATH]\n"
      "                      [--adapter SERIAL] [--bench NAME] [--history-db FILE]\n"
      "       zel-update-cli --history --verify [--history-db FILE]\n"
      "       zel-update-cli --certificate ID [--output FILE.pdf] [--history-db FILE]\n"
      "       zel-update-cli --verify-certificate FILE.pdf\n"
      "       zel-update-cli --resend-parked [--records-url URL] [--history-db FILE]\n"
      "       zel-update-cli --fleet [--json] [--records-url URL] [--history-db FILE]\n"
      "       zel-update-cli --fleet --verify [--records-url URL] [--history-db FILE]\n"
      "       zel-update-cli --list-ports | --catalogue | --help | --version\n"
      "\n"
      "Updates the radio module of the logger on serial port PATH (a path, or a name in /dev)\n"
      "with the matching firmware compiled into this program, and checks the result.\n"
      "\n"
      "  --port PATH        the logger's serial port; given several times, the loggers\n"
      "                     on all of them are updated at once\n"
      "  --yes              the logger's measurements are saved: go on without asking\n"
      "  --read-info-only   identify logger and module and choose the image, program nothing\n"
      "  --no-class-check   accept an image whose device class differs from the module's\n"
      "  --header-file FILE check the firmware header text in FILE against the module\n"
      "  --skip-current     leave a module that already runs the chosen image's version\n"
      "                     as it is: the run succeeds with \"already up to date\"\n"
      "  --station          update every logger plugged in now and later, until Ctrl+C\n"
      "  --json             one JSON object per event and one per run's result, one\n"
      "                     per line, instead of the report lines\n"
      "  --history-db FILE  the update history (default $XDG_DATA_HOME/zel-update/history.db)\n"
      "  --history          list the update records, newest first (--csv: as CSV); with\n"
      "                     --records-url every bench's from the records server\n"
      "  --adapter SERIAL   with --history: the records of the logger on this USB adapter\n"
      "  --bench NAME       with --history: the records of this bench\n"
      "  --since DATE       with --history: the runs started then or later (UTC,\n"
      "                     2026-12-01 or 2026-12-01T08:30)\n"
      "  --until DATE       with --history: the runs started before the end of that day,\n"
      "                     or before that time (UTC, 2026-12-31 or 2026-12-31T18:00)\n"
      "  --report FILE.pdf  with --history --since --until: the period's report for an\n"
      "                     inspector, a PDF of its records (attached as records.json, as\n"
      "                     --json gives them) and of this bench's chain check, into FILE\n"
      "                     (replaced)\n"
      "  --waiting          with --history: the local records not yet on the records server,\n"
      "                     in the order they are sent: waiting, or parked with the reason\n"
      "                     the server refused them for\n"
      "  --resend-parked    send the parked records again, once the records server's\n"
      "                     administrator has mended what it refused them for\n"
      "  --records-url URL  the records server every bench writes to, a libpq connection\n"
      "                     string (default $ZEL_RECORDS_URL, else /etc/zel-update/records.conf;\n"
      "                     an empty URL: none); each record is kept locally first\n"
      "  --bench-name NAME  this bench's name in its records, at most 64 characters\n"
      "                     (default the host name)\n"
      "  --operator NAME    who runs the updates, into every record (a name, or a badge\n"
      "                     number), at most 100 characters\n"
      "  --reason TEXT      why, into every record (a work order number or a short text),\n"
      "                     at most 200 characters\n"
      "  --verify           with --history: check that no record of this bench's chain of\n"
      "                     sealed records was changed, taken out, put in or moved; with\n"
      "                     --fleet: every bench's chain on the records server, against the\n"
      "                     key registered for it, and this bench's history against it\n"
      "  --certificate ID   a PDF certificate of the sealed record whose id (as --history\n"
      "                     shows it, 8 hex digits or more) is ID, into --output FILE\n"
      "                     (default certificate-ID.pdf here, never overwritten)\n"
      "  --verify-certificate FILE  check that a certificate's record is the one its\n"
      "                     bench sealed and signed, without the history\n"
      "  --fleet            from the records server: each logger's latest module version,\n"
      "                     result and bench, and each image's runs and failures\n"
      "  --max-repeats N    give up when the logger does not answer after N automatic\n"
      "                     repeats (exit status 30); without it the run repeats until\n"
      "                     the logger answers or Ctrl+C\n"
      "  --list-ports       list the logger ports of this machine\n"
      "  --catalogue        list the firmware images compiled into this program\n"
      "  --help             show this text\n"
      "  --version          show the program's version\n"
      "\n"
      "Every report line goes to standard output as \"hh-nn-ss -> text\", the result last.\n"
      "With several ports each line starts with its port. Ctrl+C cancels every run.\n"
      "Exit status: 0 when every run succeeded, 2 not started (usage, no confirmation,\n"
      "unreadable header file), otherwise the failure code of the run that failed\n"
      "first (1 for a failure without a code of its own).\n";

namespace {

// Both limits count characters as characterCount() does, not bytes, and are inclusive. The usage
// text states the same two numbers.
constexpr std::size_t kLongestOperator = 100;
constexpr std::size_t kLongestReason = 200;

// Takes the argument after the option at `i` and leaves `i` on it, so that the caller's loop steps
// to the next option and does not read the value as one. The value is taken whatever it looks
// like, even if it begins with dashes.
std::string valueOf(const std::vector<std::string>& args, std::size_t& i)
{
    // Tested before `i` moves: args[i] is still the option, which the message names, and the read
    // below stays inside the vector.
    if (i + 1 >= args.size())
        throw std::invalid_argument(args[i] + " needs a value");
    return args[++i];
}

// The value of an option that goes into the records and the JSON objects as
// it stands (a port): text, which neither refuses.
std::string textValue(const std::vector<std::string>& args, std::size_t& i)
{
    // Bound before valueOf() moves `i`; args[i] afterwards would be the value, and the message
    // would name that instead of the option. The reference stays good because the vector is const
    // and does not change during the parse.
    const std::string& option = args[i];
    std::string value = valueOf(args, i);
    // A filled optional carries the rest of the sentence that begins with the option's name; an
    // empty one means that the value is accepted.
    if (const auto problem = textProblem(value))
        throw std::invalid_argument(option + " " + *problem);
    return value;
}

// A bench's name goes into every record and the records server's index.
std::string benchName(const std::vector<std::string>& args, std::size_t& i)
{
    // As in textValue(), the option is kept before the index moves; only the rule differs, since a
    // bench name has its own check in history/bench_name.h.
    const std::string& option = args[i];
    std::string value = valueOf(args, i);
    if (const auto problem = benchNameProblem(value))
        throw std::invalid_argument(option + " " + *problem);
    return value;
}

// A person's name or a reason: text of one line, not empty, of a length a
// page and a listing can show.
std::string shortText(const std::vector<std::string>& args, std::size_t& i, std::size_t longest)
{
    // Needed for the two messages below, which are built after textValue() has moved `i` on to the
    // value.
    const std::string option = args[i];
    std::string value = textValue(args, i);
    // True for an empty value and for one of spaces alone, such as "   ". A value with something
    // else in it passes and keeps its leading and trailing spaces, as nothing is trimmed here.
    if (value.find_first_not_of(' ') == std::string::npos)
        throw std::invalid_argument(option + " needs a text that is not empty");
    // A value of exactly `longest` characters is accepted: 100 pass for --operator, 101 do not.
    // Counting with size() instead would refuse shorter names whose letters take several bytes in
    // UTF-8.
    if (characterCount(value) > longest)
        throw std::invalid_argument(option + " takes at most " + std::to_string(longest) + " characters");
    return value;
}

// A port has one run at a time.
void addPort(CliOptions& options, const std::string& port)
{
    // Compares the texts as given. The list keeps the order of the command line.
    if (std::find(options.ports.begin(), options.ports.end(), port) != options.ports.end())
        throw std::invalid_argument("--port " + port + " given twice");
    options.ports.push_back(port);
}

// Reads the whole text as an int of 0 or more. The -1 that CliOptions uses for "no limit" cannot
// be asked for by value; it is only what remains when the option is not given.
int repeatLimit(const std::string& text)
{
    // stoi() stops quietly at the first character that is no digit and reports in `used` how far
    // it came: for "5x" it returns 5 with `used` 1, and only the comparison with the length of 2
    // below shows the leftover.
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // Reached for a text without a number ("abc") and for one too large for an int. Zero
        // differs from the length of any text that is not empty, so both end in the one message
        // below; the empty text has a test of its own there because its length is 0 too.
        used = 0;
    }
    if (used != text.size() || text.empty() || value < 0)
        throw std::invalid_argument("--max-repeats needs a whole number of 0 or more, not " + text);
    return value;
}

// A record's UUID, or its first 8 hex digits or more, as the listing shows it.
std::string recordId(const std::string& text)
{
    // The parameter is unsigned char because isxdigit() is undefined for negative values other
    // than EOF, which a plain char above 127 can become.
    const auto hex = [](unsigned char c) { return std::isxdigit(c) != 0; };
    // The length is tested first, since begin() + 8 would otherwise run past the end of a short
    // text. Dashes count only after the eighth character: "1a2b3c4d" and "1a2b3c4d-5e" pass,
    // "1a2b-3c4d" does not. Where the later dashes stand is not checked.
    const bool shaped = text.size() >= 8 && std::all_of(text.begin(), text.begin() + 8, hex)
        && std::all_of(text.begin(), text.end(), [&hex](unsigned char c) { return hex(c) || c == '-'; });
    // The refused text can hold anything, so it goes through wireText() before it enters the
    // message.
    if (!shaped)
        throw std::invalid_argument("--certificate needs a record's id, 8 hex digits or more, not " + wireText(text));
    return text;
}

// A certificate is made from the local history alone, and checked from its file alone.
void checkCertificate(const CliOptions& options, std::size_t argumentCount)
{
    // Called when at least one of --certificate, --verify-certificate and --output was given; the
    // steps below narrow down which one it was.
    if (options.certificate && options.verifyCertificate)
        throw std::invalid_argument("--certificate and --verify-certificate exclude each other");
    if (options.verifyCertificate) {
        // Counting arguments refuses every other option at once, without a list that has to grow
        // with CliOptions. Two are the option itself and its file.
        if (argumentCount > 2)
            throw std::invalid_argument("--verify-certificate takes no other argument");
        return;
    }
    // With --verify-certificate dealt with above, only a lone --output can have led here.
    if (!options.certificate)
        throw std::invalid_argument("--output goes with --certificate");
    // Each permitted option brings two arguments, its name and its value. "--certificate 1a2b3c4d
    // --output a.pdf" may have 4; a --json added to it makes 5 and is refused. An --output given
    // twice makes 6 against the same 4, so repetition is refused too.
    const std::size_t allowed = 2 + (options.output ? 2 : 0) + (options.historyDb.empty() ? 0 : 2);
    if (argumentCount > allowed)
        throw std::invalid_argument("--certificate takes only --output and --history-db");
}

// --history lists the records, of one port at the most, as text, JSON or CSV.
void checkHistoryListing(const CliOptions& options)
{
    // --resend-parked is missing from this list because checkCombination() has refused it together
    // with --history before calling here.
    if (options.station || options.listPorts || options.catalogue || options.fleet)
        throw std::invalid_argument("--history excludes --station, --fleet, --list-ports and --catalogue");
    if (!options.benchName.empty())
        throw std::invalid_argument("--bench-name goes with --port or --station");
    // With --history a port is a filter on the records and not a logger to update, hence one at
    // the most.
    if (options.ports.size() > 1)
        throw std::invalid_argument("--history takes one --port at the most");
    if (options.json && options.csv)
        throw std::invalid_argument("--json and --csv exclude each other");
    // A chain can only be checked as a whole, so each filter and each other form of output is
    // refused rather than ignored.
    if (options.verify
        && (options.waiting || options.json || options.csv || !options.ports.empty() || options.adapter
            || options.bench || options.since || options.until || options.report || options.recordsUrl))
        throw std::invalid_argument("--history --verify checks the whole local history: it takes only --history-db");
    // Comparing strings works because both were written by utcTime() in the same layout, largest
    // unit first. One day given for both is a valid period: --since 2026-12-01 becomes
    // 2026-12-01T00:00:00.000Z and --until 2026-12-01 becomes 2026-12-02T00:00:00.000Z. The same
    // clock time for both is an empty period and is refused.
    if (options.since && options.until && *options.until <= *options.since)
        throw std::invalid_argument("--until needs a time after --since");
    // The rules from here on concern the report alone. The filters by port, adapter and bench stay
    // allowed with it.
    if (!options.report)
        return;
    // Comes after the comparison above, so a report that passes has both ends, and in the right
    // order.
    if (!options.since || !options.until)
        throw std::invalid_argument("--report needs its period: --since DATE and --until DATE");
    if (options.waiting || options.json || options.csv || options.recordsUrl)
        throw std::invalid_argument(
            "--report is made of this bench's local history: it excludes --waiting, --json, --csv and --records-url");
}

// --fleet and --resend-parked use the records server and nothing else.
void checkServerTask(const CliOptions& options, const char* task)
{
    // `task` serves only as the name in the message; both tasks follow the same rules. What
    // differs between them is checked by the caller.
    if (options.station || options.listPorts || options.catalogue || !options.ports.empty())
        throw std::invalid_argument(std::string(task) + " excludes --port, --station, --list-ports and --catalogue");
    if (!options.benchName.empty())
        throw std::invalid_argument("--bench-name goes with --port or --station");
}

// Throws for the first rule broken. The order matters: each block that returns early takes its
// mode out of play, and the tests after it rely on that. `argumentCount` counts values as well as
// options, and includes flags such as --yes that no rule here looks at.
void checkCombination(const CliOptions& options, std::size_t argumentCount)
{
    if (options.help && options.version)
        throw std::invalid_argument("--help and --version exclude each other");
    if (options.help || options.version) {
        // The count also catches what leaves no trace in the options, such as --help given twice.
        if (argumentCount > 1)
            throw std::invalid_argument(
                std::string(options.help ? "--help" : "--version") + " takes no other argument");
        return;
    }
    // --output alone enters here too, so that checkCertificate() can say what it belongs to.
    // Returning at once is enough, because the count of arguments there has already ruled out the
    // options tested further down.
    if (options.certificate || options.verifyCertificate || options.output) {
        checkCertificate(options, argumentCount);
        return;
    }
    if (options.resendParked && (options.history || options.fleet))
        throw std::invalid_argument("--resend-parked excludes --history and --fleet");
    // A port alone does not mean an update, as with --history it is a filter. Every other task
    // therefore has to be absent before --operator and --reason, which are written into new
    // records, make sense.
    const bool updating = (!options.ports.empty() || options.station) && !options.history && !options.fleet
        && !options.resendParked && !options.listPorts && !options.catalogue;
    if ((options.operatorName || options.reason) && !updating)
        throw std::invalid_argument("--operator and --reason go with --port or --station");
    // Together with the test of --resend-parked above, this leaves --fleet as the only task that
    // can still carry --verify once --history has returned below.
    if (options.verify && !options.history && !options.fleet)
        throw std::invalid_argument("--verify goes with --history or --fleet");
    // Has to come before the count of modes below, which would take a --port given as a filter for
    // an update, and before the tests that refuse the listing's own options.
    if (options.history) {
        checkHistoryListing(options);
        return;
    }
    // From here on --history is known to be absent, so an option that only it understands is an
    // error.
    if (options.csv || options.waiting)
        throw std::invalid_argument(std::string(options.csv ? "--csv" : "--waiting") + " goes with --history");
    if (options.adapter || options.bench || options.since || options.until || options.report)
        throw std::invalid_argument("--adapter, --bench, --since, --until and --report go with --history");
    if (options.fleet || options.resendParked) {
        // At most one of the two is set, as the pair was refused above, so the name chosen for the
        // message is the right one.
        checkServerTask(options, options.fleet ? "--fleet" : "--resend-parked");
        if (options.resendParked && options.json)
            throw std::invalid_argument("--json goes with --port, --station, --history or --fleet");
        // Verify implies --fleet at this point, which is why the message can name it without
        // another test.
        if (options.verify && options.json)
            throw std::invalid_argument("--fleet --verify checks every bench's chain: it takes only --records-url"
                                        " and --history-db");
        return;
    }
    // Several ports count as one mode, because they are updated in one go; --station stands for
    // itself. The tasks that returned above need no place in the sum.
    const int modes = (options.listPorts ? 1 : 0) + (options.catalogue ? 1 : 0) + (options.ports.empty() ? 0 : 1)
        + (options.station ? 1 : 0);
    if (modes == 0)
        throw std::invalid_argument("no --port or --station given");
    if (modes > 1)
        throw std::invalid_argument("--port, --station, --list-ports and --catalogue exclude each other");
    // Exactly one mode is left here. The two lists need neither a records server nor a bench name,
    // while --port and --station take both.
    if ((options.listPorts || options.catalogue) && (options.recordsUrl || !options.benchName.empty()))
        throw std::invalid_argument("--records-url and --bench-name go with --port, --station, --history or --fleet");
}

} // namespace

namespace {

// "2026-12-01" or "2026-12-01T08:30" (or with seconds, and a Z) as the time
// it names; a bare date, the start of its day, or with `wholeDay` the start
// of the next. Throws std::invalid_argument, naming `option`.
std::string utcTime(const std::string& date, const char* option, bool wholeDay)
{
    // Its shape, 'd' for a digit: a date, then a time to the minute or the
    // second, each with or without the Z of UTC.
    static constexpr std::string_view kShapes[] = {"dddd-dd-dd", "dddd-dd-ddTdd:dd", "dddd-dd-ddTdd:dd:dd"};
    // A view of `date`, so dropping the Z below changes neither the string nor the text shown in
    // the error message.
    std::string_view text = date;
    // The length is tested first, which also keeps back() from being called on an empty text. A
    // bare date may carry a Z as well: "2026-12-01Z" becomes "2026-12-01" and counts as a bare
    // date from then on.
    if (text.size() > kShapes[0].size() && text.back() == 'Z')
        text.remove_suffix(1);
    // The sizes must agree before std::equal() runs, since it reads as many characters from the
    // text as the shape has.
    const auto fits = [text](std::string_view shape) {
        return text.size() == shape.size()
            && std::equal(shape.begin(), shape.end(), text.begin(), [](char wanted, char given) {
                   return wanted == 'd' ? std::isdigit(static_cast<unsigned char>(given)) != 0 : wanted == given;
               });
    };
    const bool shaped = std::any_of(std::begin(kShapes), std::end(kShapes), fits);
    // Gives 0 for a field that the text is too short to hold, so the same initialiser serves all
    // three shapes: a bare date of 10 characters gets 0 for the hour at 11, the minute at 14 and
    // the second at 17. It is called only for a text that fits a shape, so stoi() sees nothing but
    // digits.
    const auto number = [text](std::size_t at, std::size_t digits) {
        return at + digits <= text.size() ? std::stoi(std::string(text.substr(at, digits))) : 0;
    };
    // Filled below by position, in the order second, minute, hour, day, month, year; struct tm
    // counts months from 0 and years from 1900. "2026-12-01T08:30" gives 0, 30, 8, 1, 11, 126.
    std::tm fields{};
    if (shaped)
        fields = {number(17, 2), number(14, 2), number(11, 2), number(8, 2), number(5, 2) - 1, number(0, 4) - 1900, 0,
            0, 0, 0, nullptr};
    // Copied first because timegm() rewrites its argument. For 2026-04-31 the copy keeps day 31
    // and month 3, while `fields` comes back as day 1 and month 4, and the difference gives the
    // date away. The year needs no comparison: a carry into it changes the month as well.
    const std::tm asked = fields;
    // Reads the fields as UTC; mktime() would apply the machine's time zone and shift the bounds.
    std::time_t time = ::timegm(&fields);
    // timegm() carries what is out of range (a 31 April) into the next field.
    if (!shaped || asked.tm_mday != fields.tm_mday || asked.tm_mon != fields.tm_mon || asked.tm_hour != fields.tm_hour
        || asked.tm_min != fields.tm_min || asked.tm_sec != fields.tm_sec) {
        std::string problem = option;
        problem += wholeDay ? " needs a date in UTC, such as 2026-12-31 or 2026-12-31T18:00, not "
                            : " needs a date in UTC, such as 2026-12-01 or 2026-12-01T08:30, not ";
        throw std::invalid_argument(problem + date);
    }
    // Only a bare date stands for a whole day; a given time is kept exactly. A fixed number of
    // seconds is right because UTC has no daylight saving and time_t counts no leap seconds:
    // 2026-12-31 becomes 2027-01-01T00:00:00.000Z.
    if (wholeDay && text.size() == kShapes[0].size())
        time += 24 * 60 * 60;
    return isoUtcText(std::chrono::system_clock::from_time_t(time));
}

} // namespace

std::string sinceTime(const std::string& date)
{
    // A bare date is the first moment of its day, so runs of that day are included.
    return utcTime(date, "--since", false);
}

std::string untilTime(const std::string& date)
{
    // The result is an exclusive bound: moving a bare date to the next midnight is what keeps the
    // named day's own runs in the period.
    return utcTime(date, "--until", true);
}

CliOptions parseOptions(const std::vector<std::string>& args)
{
    CliOptions options;
    // `i` is also moved by the value helpers, so one round uses up one argument for a flag and two
    // for an option with a value. A repeated option overwrites its earlier value, except --port,
    // which adds to the list.
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Stays bound to the option's name even after a helper has moved `i`.
        const std::string& arg = args[i];
        if (arg == "--port") {
            addPort(options, textValue(args, i));
        } else if (arg == "--header-file")
            options.headerFile = valueOf(args, i);
        else if (arg == "--station")
            options.station = true;
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--history")
            options.history = true;
        else if (arg == "--history-db")
            options.historyDb = valueOf(args, i);
        else if (arg == "--csv")
            options.csv = true;
        else if (arg == "--waiting")
            options.waiting = true;
        else if (arg == "--resend-parked")
            options.resendParked = true;
        else if (arg == "--records-url")
            options.recordsUrl = valueOf(args, i);
        else if (arg == "--bench-name")
            options.benchName = benchName(args, i);
        else if (arg == "--certificate")
            options.certificate = recordId(valueOf(args, i));
        else if (arg == "--output")
            options.output = valueOf(args, i);
        else if (arg == "--verify-certificate")
            options.verifyCertificate = valueOf(args, i);
        else if (arg == "--fleet")
            options.fleet = true;
        else if (arg == "--operator")
            options.operatorName = shortText(args, i, kLongestOperator);
        else if (arg == "--reason")
            options.reason = shortText(args, i, kLongestReason);
        else if (arg == "--verify")
            options.verify = true;
        else if (arg == "--adapter")
            options.adapter = valueOf(args, i);
        else if (arg == "--bench")
            options.bench = valueOf(args, i);
        else if (arg == "--since")
            options.since = sinceTime(valueOf(args, i));
        else if (arg == "--until")
            options.until = untilTime(valueOf(args, i));
        else if (arg == "--report")
            options.report = valueOf(args, i);
        else if (arg == "--max-repeats")
            options.maxRepeats = repeatLimit(valueOf(args, i));
        else if (arg == "--yes")
            options.yes = true;
        else if (arg == "--read-info-only")
            options.readInfoOnly = true;
        else if (arg == "--no-class-check")
            options.noClassCheck = true;
        else if (arg == "--skip-current")
            options.skipCurrent = true;
        else if (arg == "--list-ports")
            options.listPorts = true;
        else if (arg == "--catalogue")
            options.catalogue = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else
            throw std::invalid_argument("unknown argument " + arg);
    }
    // Runs only when each argument has been understood, so a malformed value is reported before a
    // wrong combination: "--csv --since yesterday" complains of the date, not of the missing
    // --history.
    checkCombination(options, args.size());
    return options;
}

} // namespace zel::cli
