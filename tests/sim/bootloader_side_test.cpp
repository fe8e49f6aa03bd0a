// The radio module's bootloader as the simulated logger passes the line
// through to it: its greeting, the transfer commands, the checks a real module
// makes and the fault switches. No line: frames go in, frames come out.

#include "tools/logger-sim/bootloader_side.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/image_store.h"
#include "module/module_frames.h"
#include "tests/sim/client_frames.h"
#include "tests/sim/test_image.h"
#include "tests/support/zlib_bytes.h"

namespace zel::sim {
namespace {

using test::Bytes;
using testing::HasSubstr;
using Stage = BootloaderSide::Stage;

// Results as numbers, so that a failure prints them as such.
constexpr int kNoAnswer = -1;
// The module's own result codes widened to int, so they can share one list with kNoAnswer, which
// is negative and so cannot equal a result byte.
constexpr int kTaken = kAccepted;
constexpr int kRefused = kRejected;

// The result an answer carries (its first data byte), kNoAnswer without one.
int resultOf(const ModuleReply& reply)
{
    // An empty frame list is how the module stays silent, so it becomes kNoAnswer here instead of
    // a test failure.
    if (reply.frames.empty())
        return kNoAnswer;
    // With the status fault switched on, a status frame goes out ahead of the answer, so the
    // answer is taken from the end of the list.
    const Bytes& answer = reply.frames.back().bytes;
    EXPECT_TRUE(isLongFrame(answer[0]));
    EXPECT_TRUE(frameChecksumOk(answer));
    // Type and length take the first three bytes of a long frame, which puts the first data byte
    // at index 3.
    return answer[3];
}

// A bootloader that greeted and was acknowledged.
BootloaderSide acknowledged(ModuleFaults faults = {})
{
    // The acknowledgement has to come before anything else: until then the module ignores
    // commands, and a test would see kNoAnswer where it expects a result.
    BootloaderSide module({}, faults);
    EXPECT_EQ(module.onFrame(test::porAck()).note, "POR acknowledged");
    return module;
}

// Feeds the frames in order to the same module and keeps one result per frame. The module carries
// its state from frame to frame, so a result depends on what was sent before it.
std::vector<int> resultsOf(BootloaderSide& module, const std::vector<Bytes>& frames)
{
    std::vector<int> results;
    for (const auto& frame : frames)
        results.push_back(resultOf(module.onFrame(frame)));
    return results;
}

// The smallest complete transfer: an image of 160 bytes and its zlib stream. The members are
// initialised in the order they are declared, and stored and the sizes read the ones above them,
// so they must not be reordered.
struct Tiny {
    Bytes image = test::tinyEsp32Image();
    Bytes stored = test::deflated(image);
    std::uint32_t imageSize = static_cast<std::uint32_t>(image.size());
    std::uint32_t storedSize = static_cast<std::uint32_t>(stored.size());
    // Begin, the stored bytes in 32-byte blocks, end.
    std::vector<Bytes> transfer() const { return test::transferFrames(stored, imageSize, 32); }
};

TEST(BootloaderSide, PorCarriesTheModuleIdentity)
{
    // The numbers have different high and low bytes, so a swapped byte order would show in the
    // expected frame: 0x1234 goes out as 0x34, 0x12.
    const ModuleIdentity identity{.moduleClass = 0x1234,
        .platform = 0x0056,
        .print = 0x0789,
        .bootloaderVersion = 2,
        .bootloaderBuild = 9,
        .name = "NINA-X"};
    const auto por = BootloaderSide(identity, {}).por();
    ASSERT_EQ(por.size(), 1U);
    // The length byte 16 counts the data alone: ten bytes of fixed fields and the six characters
    // of the name. The name has no terminator; its end follows from the length.
    Bytes expected{0x08, 16, 0x01, 0x00, 0x34, 0x12, 0x56, 0x00, 0x89, 0x07, 2, 9, 'N', 'I', 'N', 'A', '-', 'X'};
    // The CRC-8 of a short frame covers the type and length bytes as well as the data.
    expected.push_back(frameCRC8(expected.data(), expected.size()));
    EXPECT_EQ(por[0].bytes, expected);
    EXPECT_EQ(por[0].note, "POR");
}

TEST(BootloaderSide, PorFaults)
{
    using Por = ModuleFaults::Por;
    struct Case {
        const char* name;
        ModuleFaults faults;
        std::size_t length; // 0: no POR at all
        bool checksumOk;
        std::uint8_t flags;
    };
    // The default identity makes a POR of 22 bytes. A cut POR is still a well-formed frame: its
    // length byte and checksum fit the shorter data, so a client can't reject it on the checksum
    // and has to look at the length.
    const Case cases[] = {
        {"as the module sends it", {}, 22, true, 0x01},
        {"bootloader not ready", {.por = Por::NotReady}, 22, true, 0x00},
        {"wrong checksum", {.por = Por::BadChecksum}, 22, false, 0x01},
        {"cut to 10 bytes", {.porLength = 10}, 10, true, 0x01},
        {"cut to 11 bytes", {.porLength = 11}, 11, true, 0x01},
        {"no POR", {.por = Por::Missing}, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto por = BootloaderSide({}, c.faults).por();
        // This must stop the test on a mismatch, because the frame is read by index below.
        ASSERT_EQ(por.size(), c.length > 0 ? 1U : 0U);
        if (por.empty())
            continue;
        const Bytes& frame = por[0].bytes;
        EXPECT_EQ(frame.size(), c.length);
        // A short frame adds three bytes to its data: type, length and CRC-8. The full POR of 22
        // bytes therefore announces 19, the one cut to 10 announces 7.
        EXPECT_EQ(frameDataLength(frame.data()), c.length - 3);
        EXPECT_EQ(frameChecksumOk(frame), c.checksumOk);
        EXPECT_EQ(frame[2], c.flags);
    }
}

TEST(BootloaderSide, CommandsWaitForThePorAcknowledgement)
{
    const Tiny tiny;
    BootloaderSide module({}, {});
    // A begin that would be taken in the Commands stage. Before the acknowledgement it is ignored
    // rather than refused: no answer, and no command in the reply.
    const auto early = module.onFrame(test::beginFrame(tiny.imageSize, tiny.storedSize));
    EXPECT_EQ(resultOf(early), kNoAnswer);
    EXPECT_FALSE(early.command);
    EXPECT_EQ(early.note, "expected the POR acknowledgement, ignored");

    const auto ack = module.onFrame(test::porAck());
    EXPECT_EQ(ack.note, "POR acknowledged");
    EXPECT_TRUE(ack.frames.empty());
    EXPECT_EQ(module.stage(), Stage::Commands);
    // The same begin is taken now, so the early one left nothing behind that would disturb the
    // transfer.
    EXPECT_EQ(resultOf(module.onFrame(test::beginFrame(tiny.imageSize, tiny.storedSize))), kTaken);
}

TEST(BootloaderSide, FrameWithAWrongChecksumIsNotAnswered)
{
    BootloaderSide module = acknowledged();
    Bytes begin = test::beginFrame(100, 50);
    // The last byte belongs to the checksum, so the command itself stays intact and the checksum
    // is the sole reason for the silence.
    begin.back() ^= 0x01;
    const auto reply = module.onFrame(begin);
    EXPECT_EQ(reply.note, "bad checksum, not answered");
    EXPECT_TRUE(reply.frames.empty());
    EXPECT_FALSE(reply.command);
}

// Joins two frames as they would lie back to back in a receive buffer. The first is taken by
// value, so the caller's frame is not changed.
Bytes then(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(BootloaderSide, FrameLengthIsKnownOnceTheFrameIsComplete)
{
    const Bytes ack = test::porAck();
    const Bytes begin = test::beginFrame(100, 50);
    struct Case {
        Bytes bytes;
        std::size_t length;
    };
    // Length 0 means that more bytes are needed. The acknowledgement is complete with 3 bytes, as
    // it has no data. Begin carries 9 data bytes, the command and two sizes of 4, and is
    // incomplete until its last checksum byte is there. Bytes of a following frame are not
    // counted.
    const Case cases[] = {
        {{}, 0},
        {{ack.begin(), ack.begin() + 2}, 0},
        {ack, 3},
        {{begin.begin(), begin.begin() + 2}, 0},
        {{begin.begin(), begin.end() - 1}, 0},
        {begin, begin.size()},
        {then(ack, begin), ack.size()},
        {then(begin, ack), begin.size()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moduleFrameLength(c.bytes), c.length) << c.bytes.size() << " bytes";
}

TEST(BootloaderSide, TakesTheEmbeddedImageAndRestartsWithTheNewFirmware)
{
    TBl3FileHeader header;
    std::int32_t imageSize = 0;
    std::int32_t storedSize = 0;
    const std::uint8_t* storedBytes = nullptr;
    // Without the image the pointer stays null and the sizes 0, so the test must not go on to
    // build frames from them.
    ASSERT_TRUE(ImageStore().getImage(1, header, imageSize, storedSize, storedBytes));
    // Uses the default block size of 1024, on which the offsets and lengths in the notes below
    // depend.
    const auto frames = test::transferFrames(
        {storedBytes, static_cast<std::size_t>(storedSize)}, static_cast<std::uint32_t>(imageSize));

    BootloaderSide module = acknowledged();
    std::vector<ModuleReply> replies;
    for (const auto& frame : frames)
        replies.push_back(module.onFrame(frame));
    for (const auto& reply : replies)
        ASSERT_EQ(resultOf(reply), kTaken) << reply.note;
    EXPECT_EQ(replies[0].note, "begin image 784724 stored 484241");
    EXPECT_EQ(replies[1].note, "data offset 0 length 1024");
    // The last frame is the end command, so the one before it is the last block: 472 full blocks
    // make 483328 bytes, and 484241 - 483328 leaves 913.
    EXPECT_EQ(replies[frames.size() - 2].note, "data offset 483328 length 913");
    EXPECT_EQ(replies.back().note, "end, image accepted: module restarts with firmware 26153 1.10");
    // The fields are command, offset, length and the two sizes. For begin and end the length
    // counts the data with the command byte, 1 + 4 + 4 = 9 and 1; for a data command it is the
    // length of the block alone.
    EXPECT_EQ(replies[0].command, (ModuleCommand{kBeginCommand, 0, 9, 784724, 484241}));
    EXPECT_EQ(replies[2].command, (ModuleCommand{kDataCommand, 1024, 1024, 0, 0}));
    EXPECT_EQ(replies.back().command, (ModuleCommand{kEndCommand, 0, 1, 0, 0}));

    EXPECT_EQ(module.stage(), Stage::Restarted);
    const auto firmware = module.reportedFirmware();
    ASSERT_TRUE(firmware);
    EXPECT_EQ(firmware->firmwareClass, 26153);
    // The major version is in the high byte and the minor in the low one: 0x010A is the 1.10 of
    // the note, since 0x0A is 10.
    EXPECT_EQ(firmware->version, 0x010A);
    EXPECT_TRUE(module.onFrame(test::beginFrame(100, 50)).frames.empty()) << "the bootloader is gone";
}

// One way to be refused. The frames before the last must be accepted, so that the refusal belongs
// to the last one; the reason is a part of the reply's note, not the whole of it.
struct Refusal {
    const char* name;
    std::vector<Bytes> frames; // after the POR acknowledgement; the last one is refused
    std::string reason;
};

std::vector<Refusal> refusals()
{
    const Tiny tiny;
    // Filler that is no zlib stream. That doesn't matter, as the cases using it are refused before
    // an end command would inflate it.
    const Bytes block(1024, 0x5A);
    const Bytes oneMore(1025, 0x5A);
    const auto begin = test::beginFrame(tiny.imageSize, tiny.storedSize);
    // Announces more than the blocks sent after it, so that a wrong offset or length is the reason
    // for the refusal and not the stored size.
    const auto roomyBegin = test::beginFrame(5000, 5000);
    const auto transferOf
        = [](const Bytes& stored, std::uint32_t imageSize) { return test::transferFrames(stored, imageSize, 32); };
    Bytes badStream = tiny.stored;
    badStream.back() ^= 0x01; // the stream's own check value
    // The image is damaged before it is deflated, so the zlib stream is valid and the error comes
    // to light in the image's own checksum.
    Bytes badImage = tiny.image;
    badImage[test::TinyImage::kSegmentData] ^= 0x01;
    // The begin frame announces the stored size with the two extra bytes, so the transfer counts
    // as complete and they are noticed when the stream ends early.
    Bytes trailing = tiny.stored;
    trailing.insert(trailing.end(), {0, 0});
    // Here too the begin announces the shortened size. Every announced byte arrives, and what
    // fails is the inflating, not the count.
    const Bytes cut(tiny.stored.begin(), tiny.stored.end() - 4);
    // Sends 40 bytes as blocks of 32 and 8. The begin made for them would announce 40, so it is
    // replaced by one with the full stored size, which leaves the end command short of bytes.
    auto halfway = test::transferFrames({tiny.stored.data(), 40}, tiny.imageSize, 32);
    halfway[0] = begin;
    return {
        {"data before begin", {test::dataFrame(0, block)}, "no transfer begun"},
        {"end before begin", {test::endFrame()}, "no transfer begun"},
        {"unknown command", {test::commandFrame(Bytes{0x0F})}, "unknown command"},
        {"begin without its sizes", {test::commandFrame(Bytes{kBeginCommand, 1, 0, 0, 0})}, "5 data bytes"},
        {"image size 0", {test::beginFrame(0, 100)}, "implausible sizes"},
        {"stored size 0", {test::beginFrame(100, 0)}, "implausible sizes"},
        {"image beyond the flash", {test::beginFrame(kMaxImageSize + 1, 100)}, "implausible sizes"},
        {"first block not at 0", {roomyBegin, test::dataFrame(1, block)}, "expected offset 0"},
        {"block sent twice", {roomyBegin, test::dataFrame(0, block), test::dataFrame(0, block)},
            "expected offset 1024"},
        {"block over 1024 bytes", {roomyBegin, test::dataFrame(0, oneMore)}, "block of 1025 bytes"},
        {"empty block", {roomyBegin, test::dataFrame(0, {})}, "block of 0 bytes"},
        {"beyond the stored size", {test::beginFrame(5000, 1000), test::dataFrame(0, block)}, "beyond the stored size"},
        {"end before all bytes", halfway, "image rejected: 40 of " + std::to_string(tiny.storedSize)},
        {"corrupted stored byte", transferOf(badStream, tiny.imageSize), "image rejected: no valid zlib stream"},
        {"corrupted image byte", transferOf(test::deflated(badImage), tiny.imageSize), "image rejected: checksum"},
        {"image size too small", transferOf(tiny.stored, tiny.imageSize - 1), "image rejected: inflates to more than"},
        {"image size too large", transferOf(tiny.stored, tiny.imageSize + 1),
            "image rejected: inflates to 160 bytes, not 161"},
        {"bytes after the stream", transferOf(trailing, tiny.imageSize),
            "image rejected: 2 stored bytes after the end"},
        {"stream cut short", transferOf(cut, tiny.imageSize), "image rejected: the zlib stream is cut short"},
    };
}

TEST(BootloaderSide, RefusesWhatARealModuleRefuses)
{
    for (const auto& c : refusals()) {
        SCOPED_TRACE(c.name);
        // A new module for each case, so that a transfer left open by one can't change the reason
        // given in the next.
        BootloaderSide module = acknowledged();
        const std::vector<Bytes> before(c.frames.begin(), c.frames.end() - 1);
        // With a single frame in the case this list is empty and the check holds trivially.
        EXPECT_THAT(resultsOf(module, before), testing::Each(kTaken));
        const auto reply = module.onFrame(c.frames.back());
        EXPECT_EQ(resultOf(reply), kRefused);
        EXPECT_THAT(reply.note, HasSubstr(c.reason));
        // A refusal doesn't end the session: the module still listens for commands and reports no
        // new firmware.
        EXPECT_EQ(module.stage(), Stage::Commands);
        EXPECT_FALSE(module.reportedFirmware());
    }
}

TEST(BootloaderSide, ARefusedImageChangesNothing)
{
    const Tiny tiny;
    Bytes damaged = tiny.image;
    // A changed digest byte leaves the size and the zlib stream in order, so the data blocks pass
    // and the end command refuses the image.
    damaged[test::TinyImage::kDigest] ^= 0x01;
    BootloaderSide module = acknowledged();
    const auto refused = resultsOf(module, test::transferFrames(test::deflated(damaged), tiny.imageSize, 32));
    EXPECT_EQ(refused.back(), kRefused);
    EXPECT_EQ(module.stage(), Stage::Commands);
    // The same module takes a whole transfer afterwards, starting with a new begin and without
    // another acknowledgement.
    EXPECT_THAT(resultsOf(module, tiny.transfer()), testing::Each(kTaken));
    EXPECT_EQ(module.stage(), Stage::Restarted);
}

TEST(BootloaderSide, FaultSwitchForcesAResultOnOneCommand)
{
    using Step = ModuleFaults::Step;
    struct Case {
        const char* name;
        Step command;
        int number;
        int result;
        std::size_t target; // index of that command in the transfer
        std::size_t followUp; // the transfer frame sent again afterwards...
        int followUpResult; // ...and its answer, which shows the command was not carried out
    };
    const Tiny tiny;
    const auto frames = tiny.transfer();
    const std::size_t last = frames.size() - 1;
    // The number counts commands of that kind from 1. After a failed begin the first block is
    // refused, as no transfer is open; after a failed second block the same offset is taken again,
    // so it had not advanced; after a failed end a second end completes the image.
    const Case cases[] = {
        {"begin fatal", Step::Begin, 1, kFatal, 0, 1, kRefused},
        {"second data rejected", Step::Data, 2, kRefused, 2, 2, kTaken},
        {"end fatal", Step::End, 1, kFatal, last, last, kTaken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootloaderSide module = acknowledged(
            {.failCommand = c.command, .failNumber = c.number, .failResult = static_cast<std::uint8_t>(c.result)});
        // The frames before the target, which the fault must leave alone.
        const std::vector<Bytes> sent(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(c.target));
        EXPECT_THAT(resultsOf(module, sent), testing::Each(kTaken));
        const auto forced = module.onFrame(frames[c.target]);
        EXPECT_EQ(resultOf(forced), c.result);
        EXPECT_THAT(forced.note, HasSubstr("by the fault switch"));
        EXPECT_EQ(resultOf(module.onFrame(frames[c.followUp])), c.followUpResult);
    }
}

TEST(BootloaderSide, StatusFramePrecedesEachAnswer)
{
    BootloaderSide module = acknowledged({.statusFrames = true});
    // The block of 20 bytes fits the 50 announced, so both commands succeed and the extra frame is
    // the one difference.
    for (const auto& frame : {test::beginFrame(100, 50), test::dataFrame(0, Bytes(20, 0x33))}) {
        const auto reply = module.onFrame(frame);
        ASSERT_EQ(reply.frames.size(), 2U);
        const Bytes& status = reply.frames[0].bytes;
        EXPECT_EQ(frameType(status[0]), 2);
        EXPECT_GT(frameDataLength(status.data()), 0U);
        EXPECT_TRUE(frameChecksumOk(status));
        EXPECT_EQ(resultOf(reply), kTaken);
    }
}

TEST(BootloaderSide, IdentityUnchangedAfterTheRestart)
{
    const Tiny tiny;
    BootloaderSide module = acknowledged({.identityUnchanged = true});
    const auto results = resultsOf(module, tiny.transfer());
    EXPECT_THAT(results, testing::Each(kTaken));
    EXPECT_EQ(module.stage(), Stage::Restarted);
    // The image was accepted, yet no firmware is reported: that is how the module shows that its
    // identity stays as it was.
    EXPECT_FALSE(module.reportedFirmware());
}

TEST(BootloaderSide, LineGoesDeadAtTheChosenDataCommand)
{
    const Tiny tiny;
    const auto frames = tiny.transfer();
    BootloaderSide module = acknowledged({.dropAfterData = 2});
    EXPECT_EQ(resultsOf(module, {frames[0], frames[1]}), (std::vector<int>{kTaken, kTaken}));
    const auto dropped = module.onFrame(frames[2]);
    EXPECT_EQ(resultOf(dropped), kNoAnswer);
    // The command reached the module and is still reported, although the answer is lost: the
    // second block, at offset 32 and 32 bytes long.
    EXPECT_EQ(dropped.command, (ModuleCommand{kDataCommand, 32, 32, 0, 0}));
    EXPECT_EQ(module.stage(), Stage::LineDropped);
    // The dead line is a stage of its own, so later frames get no answer either, whatever they
    // contain.
    EXPECT_EQ(resultsOf(module, {frames[3], frames.back()}), (std::vector<int>{kNoAnswer, kNoAnswer}));
}

TEST(BootloaderSide, OnlyStatusFramesFromTheChosenDataCommand)
{
    const Tiny tiny;
    const auto frames = tiny.transfer();
    BootloaderSide module = acknowledged({.statusOnlyFromData = 2});
    EXPECT_EQ(resultsOf(module, {frames[0], frames[1]}), (std::vector<int>{kTaken, kTaken}));
    const auto unanswered = module.onFrame(frames[2]);
    EXPECT_EQ(resultOf(unanswered), kNoAnswer);
    EXPECT_EQ(unanswered.command, (ModuleCommand{kDataCommand, 32, 32, 0, 0}));
    EXPECT_EQ(module.stage(), Stage::StatusOnly);
    // Neither a repeat nor the end is answered any more; what the module
    // sends on its own is a short frame with a correct checksum.
    EXPECT_EQ(resultsOf(module, {frames[2], frames.back()}), (std::vector<int>{kNoAnswer, kNoAnswer}));
    // Status frames are asked for separately; they don't come as a reply to a frame.
    const Bytes status = module.statusFrame().bytes;
    EXPECT_FALSE(isLongFrame(status[0]));
    EXPECT_TRUE(frameChecksumOk(status));
}

} // namespace
} // namespace zel::sim
