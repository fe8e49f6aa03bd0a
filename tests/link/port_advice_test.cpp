/*
 * Checks the texts that tell a user why a serial port can't be used, against a small /proc and
 * sysfs built in a temporary directory. A test lays out processes and adapters as directories and
 * links, asks for the advice with those roots, and searches the text for words that must or must
 * not occur. Most port names need no device behind them, because the descriptor links are read as
 * text. The permission tests create real files instead, since the group comes from the node. The
 * last test needs no tree: its texts depend on their arguments alone.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/port_advice.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using Kind = PortError::Kind;

// A machine in miniature: a /proc tree whose processes hold descriptors (links
// to what they have open), and a sysfs tree with the logger ports plugged in.
class PortAdvice : public ::testing::Test {
protected:
    // Both roots exist even when a test adds nothing, so a search finds an empty listing rather
    // than a missing directory.
    void SetUp() override
    {
        fs::create_directories(proc);
        fs::create_directories(sys / "class" / "tty");
    }
    // remove_all deletes links without following them, so targets such as /dev/null are untouched.
    void TearDown() override { fs::remove_all(root); }

    // Makes one process entry; the descriptor numbers are the positions in `open`, so
    // {"/dev/null", "/dev/ttyUSB0"} becomes fd/0 and fd/1. With the default parent, 1, the process
    // does not count as one this program started.
    void addProcess(const std::string& pid, const std::string& comm, const std::vector<std::string>& open,
        const std::string& parent = "1")
    {
        const auto dir = proc / pid;
        fs::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << comm << '\n';
        // The fields are pid, name in parentheses, state, parent. The name goes in unescaped, as
        // the kernel does it, so a name may itself contain ") S 1 (" and only the last ')' ends
        // it.
        std::ofstream(dir / "stat") << pid << " (" << comm << ") S " << parent << " 42 42 0 -1\n";
        // A link's target need not exist, which lets "socket:[123]" or an absent tty stand here
        // just as /proc shows them.
        for (std::size_t fd = 0; fd < open.size(); ++fd)
            fs::create_symlink(open[fd], dir / "fd" / std::to_string(fd));
    }

    void plugIn(const std::string& tty, const std::string& driver)
    {
        const auto device = sys / "class" / "tty" / tty / "device";
        fs::create_directories(device);
        // The link dangles, as no bus directory is made; the driver is known only from the last
        // part of the link's text.
        fs::create_directory_symlink("../../../../bus/usb-serial/drivers/" + driver, device / "driver");
    }

    // Resolves the port and words the advice with the same sysfs root, so the adapters a test
    // plugged in are the ones both steps see.
    std::string advice(const std::string& port, Kind kind, int error = 0)
    {
        return portAdvice(resolvePort(port, sys), PortError{kind, error}, sys, proc);
    }

    // The pid keeps test programs that run side by side out of each other's tree. `proc` and `sys`
    // are built from `root`, so it must be declared before them.
    fs::path root = fs::temp_directory_path() / ("zel-advice-" + std::to_string(::getpid()));
    fs::path proc = root / "proc";
    fs::path sys = root / "sys";
};

struct Case {
    const char* what;
    std::string port;
    Kind kind;
    int error;
    // Each of these must occur somewhere in the text, in any order; none of those in `saysNot`
    // may.
    std::vector<std::string> says;
    std::vector<std::string> saysNot;
};

TEST_F(PortAdvice, SaysWhatWentWrongAndWhatToDo)
{
    // The real pid, because the code under test has to recognise its own process among the
    // holders.
    const std::string self = std::to_string(::getpid());
    addProcess("4242", "minicom", {"/dev/null", "/dev/ttyUSB0", "socket:[123]"});
    addProcess("77", "bash", {"/dev/pts/1"});
    // The name holds a terminal escape sequence and a byte that is not valid UTF-8; the advice
    // must show both as visible \x1B and \xFF.
    addProcess("4343", "term\x1B[2J\xFF", {"/dev/ttyUSB4"});
    addProcess(self, "zel-update", {"/dev/ttyUSB0", "/dev/ttyUSB3"});
    // /proc has a "self" entry beside the numbered ones. Taken for a process, it would bring this
    // program back as a holder of ttyUSB0.
    addProcess("self", "zel-update", {"/dev/ttyUSB0"});
    plugIn("ttyUSB1", "ftdi_sio");
    // A built-in serial port, not a USB adapter: it must not be offered when the chosen port is
    // missing.
    plugIn("ttyS0", "serial8250");

    // All cases share the one tree. ttyUSB3 is held by this program alone, so the text falls back
    // to "another program" and the word "process", which goes with a named holder, must be absent.
    // An empty name must not turn into a path, hence no "/dev" there.
    const std::vector<Case> cases{
        {"holder named", "ttyUSB0", Kind::Busy, EBUSY, {"/dev/ttyUSB0", "minicom (process 4242)", "close"},
            {"zel-update", self}},
        {"only we hold it", "/dev/ttyUSB3", Kind::Busy, EWOULDBLOCK, {"/dev/ttyUSB3", "another program", "close"},
            {"zel-update", "process"}},
        {"holder's name made text", "ttyUSB4", Kind::Busy, EBUSY, {"term\\x1B[2J\\xFF (process 4343)"}, {"\x1B"}},
        {"no holder visible", "ttyUSB9", Kind::Busy, EBUSY, {"/dev/ttyUSB9", "another program"}, {"process"}},
        {"other loggers plugged in", "ttyUSB5", Kind::NoSuchPort, ENOENT, {"no port /dev/ttyUSB5", "/dev/ttyUSB1"},
            {"ttyS0"}},
        {"not a tty", "/tmp/logger.txt", Kind::NotSerial, ENOTTY, {"/tmp/logger.txt", "not a serial device"}, {}},
        {"settings refused", "ttyUSB1", Kind::Settings, EINVAL, {"/dev/ttyUSB1", "line settings", "Invalid argument"},
            {}},
        {"nothing chosen", "", Kind::NoName, 0, {"No port was chosen"}, {"/dev"}},
        {"any other failure", "ttyUSB1", Kind::Other, EISDIR, {"/dev/ttyUSB1", "Is a directory"}, {}},
    };
    for (const auto& c : cases) {
        const std::string text = advice(c.port, c.kind, c.error);
        // The advice has to stay on one line, whatever the case.
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.what;
        for (const auto& words : c.says)
            EXPECT_NE(text.find(words), std::string::npos) << c.what << ": \"" << words << "\" missing in: " << text;
        for (const auto& words : c.saysNot)
            EXPECT_EQ(text.find(words), std::string::npos) << c.what << ": \"" << words << "\" in: " << text;
    }
}

TEST_F(PortAdvice, NamesEveryHolderAndFollowsTheLinkToTheDevice)
{
    // The port is given as logger.tty, while the holders' links carry the device's own path.
    // Comparing the given name with them would find nobody.
    const auto device = root / "dev" / "ttyUSB0";
    fs::create_directories(device.parent_path());
    std::ofstream(device).put('x');
    fs::create_symlink(device, root / "logger.tty");
    // The kernel shows the resolved path in the descriptor links.
    const std::string resolved = fs::canonical(device).string();
    addProcess("100", "screen", {resolved});
    addProcess("200", "cu", {"/dev/null", resolved});

    const std::string text = advice((root / "logger.tty").string(), Kind::Busy, EBUSY);
    EXPECT_NE(text.find("screen (process 100)"), std::string::npos) << text;
    EXPECT_NE(text.find("cu (process 200)"), std::string::npos) << text;
}

// A port that another program holds open without any lock (a terminal
// program, `cat`, a modem manager's probe): every such holder is named, but
// not this program, nor a child it started (a DFU tool on its own port).
TEST_F(PortAdvice, ASharedPortNamesEveryOtherHolderButThisProgramAndItsChildren)
{
    // Used both as this program's own entry and as the parent of its children.
    const std::string self = std::to_string(::getpid());
    addProcess("4242", "cat", {"/dev/null", "/dev/ttyUSB0"});
    addProcess("4343", "ModemManager", {"/dev/ttyUSB0"});
    addProcess(self, "zel-update", {"/dev/ttyUSB0", "/dev/ttyUSB1"});
    addProcess("4444", "zel-ble-dfu", {"/dev/ttyUSB1"}, self);
    // A name with a parenthesis and blanks of its own still gives its parent.
    addProcess("4545", "x) S 1 (", {"/dev/ttyUSB1"}, self);

    const std::string shared = sharedPortAdvice(resolvePort("ttyUSB0"), proc);
    for (const char* words : {"/dev/ttyUSB0 is in use by", "cat (process 4242)", "ModemManager (process 4343)",
             "close that program and try again."})
        EXPECT_NE(shared.find(words), std::string::npos) << words << " missing in: " << shared;
    // This program holds ttyUSB0 too, yet only the other two holders may be named.
    EXPECT_EQ(shared.find("zel-update"), std::string::npos) << shared;
    // ttyUSB1 is held by this program and its two children only, and ttyUSB7 by nobody; an empty
    // text means that no other program is in the way.
    EXPECT_EQ(sharedPortAdvice(resolvePort("/dev/ttyUSB1"), proc), "");
    EXPECT_EQ(sharedPortAdvice(resolvePort("ttyUSB7"), proc), "");
}

TEST_F(PortAdvice, NoLoggerPluggedIn)
{
    // A tty with this driver does not count as a logger, so the advice must neither offer it nor
    // treat it as one plugged in.
    plugIn("ttyACM0", "cdc_acm");
    const std::string text = advice("ttyUSB0", Kind::NoSuchPort, ENOENT);
    EXPECT_NE(text.find("no logger is plugged in"), std::string::npos) << text;
    EXPECT_EQ(text.find("ttyACM0"), std::string::npos) << text;
}

TEST_F(PortAdvice, NoErrorNoAdvice)
{
    EXPECT_EQ(advice("ttyUSB0", Kind::None), "");
}

// The device's group comes from the node itself; a group other than root's is
// one the technician can join.
TEST_F(PortAdvice, PermissionDeniedNamesTheDevicesGroupToJoin)
{
    const auto device = root / "ttyUSB0";
    std::ofstream(device).put('x');
    // Zero is root's group and so doubles as "none found": the loop takes the first listed group
    // that exists here with another id.
    gid_t other = 0;
    for (const char* name : {"dialout", "uucp", "tty", "users", "nogroup"}) {
        if (const group* entry = getgrnam(name); entry != nullptr && entry->gr_gid != 0) {
            other = entry->gr_gid;
            break;
        }
    }
    // An owner of -1 leaves the owner as it is. Without privileges a user can only give a file to
    // a group they belong to, so the test is skipped where that fails.
    if (other == 0 || chown(device.c_str(), static_cast<uid_t>(-1), other) != 0)
        GTEST_SKIP() << "can't give the fixture device a group other than root's";
    struct stat info { };
    ASSERT_EQ(stat(device.c_str(), &info), 0);
    // Looked up by id, since the node stores only the number; the name is copied at once because
    // getgrgid returns shared storage.
    const std::string group = getgrgid(info.st_gid)->gr_name;

    const std::string text = advice(device.string(), Kind::PermissionDenied, EACCES);
    EXPECT_NE(text.find(device.string()), std::string::npos) << text;
    EXPECT_NE(text.find("(group " + group + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("sudo usermod -aG " + group + " $USER"), std::string::npos) << text;
    EXPECT_NE(text.find("log out and in again"), std::string::npos) << text;
}

TEST_F(PortAdvice, PermissionDeniedWithoutAGroupToJoinSendsToTheAdministrator)
{
    const auto rootsDevice = root / "ttyUSB1";
    std::ofstream(rootsDevice).put('x');
    if (chown(rootsDevice.c_str(), static_cast<uid_t>(-1), 0) != 0)
        GTEST_SKIP() << "can't give the fixture device root's group";
    // Two ways to have no group to join: a node that belongs to root's group, and a path with no
    // node to ask. Neither may suggest usermod.
    for (const auto& device : {rootsDevice, root / "missing"}) {
        const std::string text = advice(device.string(), Kind::PermissionDenied, EACCES);
        EXPECT_NE(text.find(device.string()), std::string::npos) << text;
        EXPECT_NE(text.find("administrator"), std::string::npos) << text;
        EXPECT_EQ(text.find("usermod"), std::string::npos) << text;
    }
}

TEST(PortAdviceTexts, ShortWriteAndFailedCallPointAtTheCable)
{
    const std::string shortWrite = shortWriteAdvice(resolvePort("ttyUSB0"), 12, 100);
    EXPECT_NE(shortWrite.find("12 of 100 bytes"), std::string::npos) << shortWrite;
    EXPECT_NE(shortWrite.find("/dev/ttyUSB0"), std::string::npos) << shortWrite;
    EXPECT_NE(shortWrite.find("USB cable"), std::string::npos) << shortWrite;

    const std::string failedCall = portIoAdvice(resolvePort("/dev/ttyUSB2"), "read", EIO);
    EXPECT_NE(failedCall.find("read"), std::string::npos) << failedCall;
    EXPECT_NE(failedCall.find("/dev/ttyUSB2"), std::string::npos) << failedCall;
    EXPECT_NE(failedCall.find("Input/output error"), std::string::npos) << failedCall;
    EXPECT_NE(failedCall.find("unplugged"), std::string::npos) << failedCall;
    // ENODEV means the adapter itself has gone, so this text also says to plug the logger in
    // again; the call's name is passed through as given.
    const std::string hungUp = portIoAdvice(resolvePort("/dev/ttyUSB2"), "ReadFile", ENODEV);
    for (const char* words :
        {"USB adapter on /dev/ttyUSB2 is gone", "ReadFile", "No such device", "unplugged", "Plug the logger in again"})
        EXPECT_NE(hungUp.find(words), std::string::npos) << words << " missing in: " << hungUp;
    for (const auto& text : {shortWrite, failedCall, hungUp})
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

} // namespace
} // namespace zel
