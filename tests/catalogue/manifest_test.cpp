/*
 * Passes manifest texts to parseManifest and checks either the images it returns or the message of
 * the ManifestError it throws. Broken texts are mostly made from kBlock by swapping or dropping
 * one line with blockWith, so the line number in an expected message follows from the position of
 * that line in kBlock. errorOf turns either outcome into text, which lets one parameterized test
 * cover all the faults.
 */
#include "tools/embed/manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zel::embed {
namespace {

// A complete block; as the start of a manifest its lines are numbered 1..11.
const std::vector<std::string_view> kBlock = {
    "[image]",
    "file = wlan.zlib",
    "class = 26153",
    "versionH = 1",
    "versionL = 10",
    "platform = 18",
    "print = 31",
    "date = 01.07.2021 11:50:27",
    "bootloader = 4",
    "bootloaderVersion = 0",
    "imageSize = 784724",
};

// The block with the line of `key` replaced by `line`, or dropped if empty.
std::string blockWith(std::string_view key, std::string_view line)
{
    std::string text;
    for (const auto original : kBlock) {
        // The " =" makes the whole key count: without it "bootloader" would also match the
        // bootloaderVersion line. An empty key matches no line, so blockWith("", "") gives the
        // complete block.
        const bool replaced = original.starts_with(std::string(key) + " =");
        const auto kept = replaced ? line : original;
        // Dropping a line moves the later ones up by one, which changes the line numbers reported
        // for them.
        if (!kept.empty())
            text.append(kept).append("\n");
    }
    return text;
}

// Only a ManifestError is turned into text. "(accepted)" is none of the expected messages, so a
// broken manifest that gets through fails its test with a readable result.
std::string errorOf(std::string_view manifest)
{
    try {
        parseManifest(manifest);
    } catch (const ManifestError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(Manifest, ReadsEveryBlockInOrder)
{
    // The second block has other keys' spacing and limits on purpose: "\r\n" endings, tabs or
    // nothing around '=', blanks at both ends, a blank inside the file name that must stay, and
    // the largest values 65535 and 2147483647.
    const std::string manifest = "# firmware images\n\n" + blockWith("", "")
        + "\n[image]\r\n"
          "  file=bl5 image.zlib  \r\n"
          "class\t=\t65535\r\n"
          "versionH = 0\nversionL = 2\nplatform = 19\nprint = 0\n"
          "date = 24.12.2023 23:59:59\nbootloader = 5\nbootloaderVersion = 3\n"
          "imageSize = 2147483647\n";

    const auto images = parseManifest(manifest);

    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].file, "wlan.zlib");
    // The values follow the member order of TBl3FileHeader. The outer parentheses keep the macro
    // from splitting them at the commas.
    EXPECT_EQ(images[0].header, (TBl3FileHeader{26153, 1, 10, 18, 31, "01.07.2021 11:50:27", 4, 0}));
    EXPECT_EQ(images[0].imageSize, 784724);
    EXPECT_EQ(images[1].file, "bl5 image.zlib");
    EXPECT_EQ(images[1].header, (TBl3FileHeader{65535, 0, 2, 19, 0, "24.12.2023 23:59:59", 5, 3}));
    EXPECT_EQ(images[1].imageSize, 2147483647);
}

struct BrokenManifest {
    const char* what;
    std::string text;
    std::string error;

    // GoogleTest finds this function by the argument type and prints the short name in place of
    // the members.
    friend void PrintTo(const BrokenManifest& manifest, std::ostream* os) { *os << manifest.what; }
};

class BrokenManifestTest : public ::testing::TestWithParam<BrokenManifest> { };

TEST_P(BrokenManifestTest, FailsNamingTheLine)
{
    EXPECT_EQ(errorOf(GetParam().text), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Manifest, BrokenManifestTest,
    ::testing::Values(BrokenManifest{"missing key", blockWith("print", ""), "line 1: [image] block is missing 'print'"},
        BrokenManifest{"unknown key", blockWith("print", "colour = red"), "line 7: unknown key 'colour'"},
        BrokenManifest{"letters in a number", blockWith("class", "class = 26x53"),
            "line 3: 'class' = '26x53' is not a decimal number"},
        BrokenManifest{"negative number", blockWith("versionL", "versionL = -1"),
            "line 5: 'versionL' = '-1' is not a decimal number"},
        BrokenManifest{
            "empty number", blockWith("platform", "platform ="), "line 6: 'platform' = '' is not a decimal number"},
        BrokenManifest{"header value above 65535", blockWith("class", "class = 65536"),
            "line 3: 'class' = '65536' is out of range 0..65535"},
        BrokenManifest{"image size of zero", blockWith("imageSize", "imageSize = 0"),
            "line 11: 'imageSize' = '0' is out of range 1..2147483647"},
        BrokenManifest{"number beyond 64 bits", blockWith("imageSize", "imageSize = 99999999999999999999"),
            "line 11: 'imageSize' = '99999999999999999999' is out of range 1..2147483647"},
        BrokenManifest{"empty date", blockWith("date", "date ="), "line 8: 'date' is empty"},
        BrokenManifest{"key given twice", blockWith("print", "class = 1"), "line 7: 'class' given twice"},
        BrokenManifest{"line without equals sign", blockWith("print", "print 31"),
            "line 7: expected 'key = value' or '[image]', got 'print 31'"},
        BrokenManifest{
            "key before any block", "class = 1\n" + blockWith("", ""), "line 1: 'class' before the first [image] line"},
        BrokenManifest{
            "unknown section", blockWith("", "") + "[bootloader]\n", "line 12: unknown section '[bootloader]'"},
        BrokenManifest{"no block at all", "# nothing yet\n", "no [image] block"}),
    [](const auto& test) {
        // GoogleTest allows only letters, digits and underscores in these names, so "missing key"
        // becomes "missing_key". The names must still differ from each other after that.
        std::string name = test.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace zel::embed
