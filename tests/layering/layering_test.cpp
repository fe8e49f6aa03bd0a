// The layers of the code, read from every #include of its folders. Each
// folder includes only its own and those below it:
//
//   catalogue < link < module < history < records_server, documents < station < cli, app
//
// (the link's worker events carry the image's header and the wire's text is
// made safe in the catalogue, so the catalogue is the lowest layer, as the
// libraries link them); no header includes itself back through others; and
// the front ends (cli/, app/) reach the program only through the session of
// the core (station/session.h) and the documents made of its records
// (documents/): nothing of the records server's, and of the
// module update only its events' texts (module/event_report.h) and its
// request (module/update_request.h), never its worker. tools/, tests/,
// bench/ and fuzz/ use any layer they need.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Each file (by its path from the source root) and what it includes with
// quotes, as written.
using Includes = std::map<std::string, std::vector<std::string>>;

const std::map<std::string, int> kRank = {
    {"catalogue", 0},
    {"link", 1},
    {"module", 2},
    {"history", 3},
    {"records_server", 4},
    {"documents", 4},
    {"station", 5},
    {"cli", 6},
    {"app", 6},
};

const std::set<std::string> kFrontEnds = {"cli", "app"};
const std::set<std::string> kModuleForFrontEnds = {"module/event_report.h", "module/update_request.h"};

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.find('/'));
}

// Why `file` may not include `included`; none when it may.
std::optional<std::string> crossing(const std::string& file, const std::string& included)
{
    const std::string from = folderOf(file);
    const std::string to = folderOf(included);
    const auto fromRank = kRank.find(from);
    const auto toRank = kRank.find(to);
    if (fromRank == kRank.end() || toRank == kRank.end() || from == to)
        return std::nullopt;
    if (kFrontEnds.contains(from) && to == "records_server")
        return file + " includes " + included + ": a front end reaches the records through station/session.h";
    if (kFrontEnds.contains(from) && to == "module" && !kModuleForFrontEnds.contains(included))
        return file + " includes " + included + ": a front end never includes the module update's worker";
    if (toRank->second >= fromRank->second)
        return file + " includes " + included + ", which is not below " + from + "/";
    return std::nullopt;
}

// A circle of includes through `file`, as "a -> b -> a", found depth first.
class CircleFinder {
public:
    explicit CircleFinder(const Includes& includes)
        : includes_(includes)
    {
    }

    std::vector<std::string> circles()
    {
        for (const auto& [file, included] : includes_)
            visit(file);
        return found_;
    }

private:
    void visit(const std::string& file)
    {
        if (done_.contains(file))
            return;
        if (const auto open = std::find(path_.begin(), path_.end(), file); open != path_.end()) {
            std::string circle;
            for (auto step = open; step != path_.end(); ++step)
                circle += *step + " -> ";
            found_.push_back(circle + file);
            return;
        }
        path_.push_back(file);
        if (const auto found = includes_.find(file); found != includes_.end()) {
            for (const auto& included : found->second)
                visit(included);
        }
        path_.pop_back();
        done_.insert(file);
    }

    const Includes& includes_;
    std::vector<std::string> path_;
    std::set<std::string> done_;
    std::vector<std::string> found_;
};

// Every fault of the layers in `includes`: each include across them, each circle.
std::vector<std::string> layerFaults(const Includes& includes)
{
    std::vector<std::string> faults;
    for (const auto& [file, included] : includes) {
        for (const auto& header : included) {
            if (auto fault = crossing(file, header))
                faults.push_back(*fault);
        }
    }
    for (auto& circle : CircleFinder(includes).circles())
        faults.push_back("a circle: " + circle);
    return faults;
}

// The quoted includes of every source file in the layered folders under `root`.
Includes readIncludes(const fs::path& root)
{
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    Includes includes;
    for (const auto& [folder, rank] : kRank) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            auto& included = includes[fs::relative(entry.path(), root).generic_string()];
            std::ifstream source(entry.path());
            std::smatch match;
            for (std::string line; std::getline(source, line);) {
                if (std::regex_search(line, match, include))
                    included.push_back(match[1]);
            }
        }
    }
    return includes;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(Layering, EveryFolderIncludesOnlyItsOwnAndTheLayersBelow)
{
    const Includes includes = readIncludes(ZEL_SOURCE_DIR);
    ASSERT_TRUE(includes.contains("station/session.h")) << "the tree was read";
    const auto faults = layerFaults(includes);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The checker itself, on trees made up for it: what it must find, and what
// it must leave alone.
TEST(Layering, FindsEachKindOfFaultAndNothingElse)
{
    struct Case {
        const char* name;
        Includes includes;
        std::size_t faults;
    };
    const Case cases[] = {
        {"downwards", {{"station/a.cpp", {"link/b.h", "catalogue/c.h", "station/a.h"}}}, 0},
        {"upwards", {{"link/a.cpp", {"module/b.h"}}}, 1},
        {"beside, one front end into the other", {{"cli/a.cpp", {"app/b.h"}}}, 1},
        {"a front end into the records server", {{"app/a.cpp", {"records_server/b.h"}}}, 1},
        {"a front end into the worker", {{"cli/a.cpp", {"module/ke_comm_thread.h", "module/update_run.h"}}}, 2},
        {"a front end to what it may use of the module and below",
            {{"app/a.cpp", {"module/event_report.h", "module/update_request.h", "catalogue/b.h", "station/c.h"}}},
            0},
        {"outside the layers", {{"tools/a.cpp", {"app/b.h"}}, {"app/c.cpp", {"tools/d.h"}}}, 0},
        {"a circle", {{"station/a.h", {"station/b.h"}}, {"station/b.h", {"station/c.h"}}, {"station/c.h", {"station/a.h"}}},
            1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layerFaults(c.includes).size(), c.faults) << c.name << "\n" << joined(layerFaults(c.includes));
}

} // namespace
} // namespace zel::test
