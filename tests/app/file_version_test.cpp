// Info > File version: a firmware header text read from a file and shown on
// top of the firmware overview; a header that does not read shows its error
// and no overview.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>

#include "app/info_dialog.h"
#include "tests/app/app_fixture.h"
#include "tests/app/list_rows.h"

namespace zel::test {
namespace {

const char* const kGoodHeader = "bootloader=3\r\nbootloader version=0\r\nclass=26153\r\nversionH=1\r\n"
                                "versionL=11\r\nplatform=18\r\nprint=31\r\ndate=02.03.2022 08:00:00\r\n";
// The class value has a trailing blank.
const char* const kBadClass = "bootloader=3\nbootloader version=0\nclass=26153 \nversionH=1\n";

const std::vector<std::string> kFileRow{"WLAN ZEL5x0R2", "1.11", "NINA", "NINA W1 UART", "02.03.2022 08:00:00", "3.0"};
const std::vector<std::string> kEmbeddedRow{
    "WLAN ZEL5x0R2", "1.10", "NINA", "NINA W1 UART", "01.07.2021 11:50:27", "4.0"};

class FileVersion : public AppTest {
protected:
    // A new window whose overview records its rows instead of showing them.
    void freshWindow()
    {
        createWindows();
        auto* overview = window->findChild<TfrmInfo*>();
        ASSERT_NE(overview, nullptr);
        overview->setModalRunner([this, overview](QDialog&) {
            shownRows.push_back(listRows(*overview->ListView1));
            return int{QDialog::Accepted};
        });
    }

    std::vector<Rows> shownRows; // the rows of each overview shown
    QTemporaryDir folder;
};

TEST_F(FileVersion, ShowsAGoodHeaderOnTopOfTheOverviewAndNothingElse)
{
    const struct {
        const char* name;
        const char* text; // nullptr: the file does not exist
        QStringList errors;
        std::vector<Rows> shown;
        int selected;
    } cases[] = {
        {"good header", kGoodHeader, {}, {{kFileRow, kEmbeddedRow}}, 0},
        {"value that is no integer", kBadClass, {"'26153 ' is not a valid integer value"}, {}, -1},
        {"missing file", nullptr, {}, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow();
        prompts->errors.clear();
        shownRows.clear();
        prompts->file = QDir(folder.path()).filePath(QString::fromLatin1(c.name));
        if (c.text != nullptr)
            std::ofstream(QFile::encodeName(prompts->file).toStdString(), std::ios::binary) << c.text;

        window->menInfoFileClick();

        EXPECT_EQ(prompts->errors, c.errors);
        EXPECT_EQ(shownRows, c.shown);
        EXPECT_EQ(window->selectedImage(), c.selected);
    }
}

} // namespace
} // namespace zel::test
