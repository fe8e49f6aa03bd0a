/*
 * Drives the firmware overview dialog TfrmInfo through real widgets and checks its rows, its place
 * and size, its column widths and its closing keys. Execute fills the dialog from an ImageStore
 * and hands it to a modal runner; the fixture's runner notes the rows, shows the dialog and
 * returns at once, so a test goes on without a modal loop. The runner must be set before Execute
 * is called. One test leaves it out to go through the dialog's own modal loop, and another sets a
 * runner that sends keys.
 */
#include "app/info_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <span>
#include <vector>

#include "app/design_scale.h"
#include "catalogue/embedded_image.h"
#include "catalogue/image_store.h"
#include "tests/app/list_rows.h"
#include "tests/app/screen_reader.h"

namespace zel {
namespace {

using test::controlNames;
using test::shownAndActive;
using test::tabWalk;

const std::vector<std::string> kEmbeddedRow{
    "WLAN ZEL5x0R2", "1.10", "NINA", "NINA W1 UART", "01.07.2021 11:50:27", "4.0"};

// As read from a firmware header text: an unrecognised bootloader value and a
// one-digit minor version.
const TBl3FileHeader kFileHeader{.zel_class = 26145,
    .zel_verH = 2,
    .zel_verL = 5,
    .zel_platform = 18,
    .zel_print = 38,
    .zel_date = "02.03.2022 08:00:00",
    .zel_bl = 0xFFFF,
    .zel_bl_ver = 0};
// The minor firmware version is padded to two digits, so 2 and 5 give "2.05", while the bootloader
// version is not: 0xFFFF and 0 give "65535.0".
const std::vector<std::string> kFileRow{"ZEL520R2", "2.05", "NINA", "A10e WLAN UART", "02.03.2022 08:00:00", "65535.0"};

// No number has a name.
const TBl3FileHeader kUnknownHeader{.zel_class = 0xFFFF,
    .zel_verH = 0xFFFF,
    .zel_verL = 0xFFFF,
    .zel_platform = 0xFFFF,
    .zel_print = 0xFFFF,
    .zel_date = "",
    .zel_bl = 0xFFFF,
    .zel_bl_ver = 0xFFFF};
// A number without a name gives "?", but version numbers are still written out in full and an
// empty date stays empty.
const std::vector<std::string> kUnknownRow{"?", "65535.65535", "?", "?", "", "65535.65535"};

// A catalogue of two images; index 2 is a BLE firmware.
const EmbeddedImage kTwoImages[] = {
    {{26153, 1, 10, 18, 31, "01.07.2021 11:50:27", 4, 0}, 0, 0, nullptr},
    {{26156, 3, 1, 19, 36, "05.05.2023 10:00:00", 5, 1}, 0, 0, nullptr},
};
const std::vector<std::string> kBleRow{
    "BLE2 ZEL5x0R", "3.01", "BlueGiga", "BlueGiga UART", "05.05.2023 10:00:00", "5.1"};

class Overview : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads the rows before showing, as they stand when the dialog opens. The returned
        // Accepted is fixed here and says nothing about the OK button.
        dialog.setModalRunner([this](QDialog& shown) {
            ++showings;
            shownRows = listRows(*dialog.ListView1);
            // Leaves the dialog on screen after Execute, so its frame can be measured; a test that
            // resizes it between two calls hides it first.
            shown.show();
            return int{QDialog::Accepted};
        });
    }

    int columnSum() const
    {
        int sum = 0;
        for (int column = 0; column < dialog.ListView1->columnCount(); ++column)
            sum += dialog.ListView1->columnWidth(column);
        return sum;
    }

    TfrmInfo dialog;
    int showings = 0;
    Rows shownRows;
};

TEST_F(Overview, IsDesignedAsAReadOnlyListAboveAnOkPanel)
{
    EXPECT_EQ(dialog.objectName(), "frmInfo");
    EXPECT_EQ(dialog.windowTitle(), "Overview");
    const QTreeWidget& list = *dialog.ListView1;
    EXPECT_EQ(list.objectName(), "ListView1");
    ASSERT_EQ(list.columnCount(), 6);
    const char* const headers[] = {"Firmware", "Version", "Platform", "Print", "Date", "BL"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(list.headerItem()->text(column), headers[column]);
    EXPECT_FALSE(list.header()->sectionsClickable());
    EXPECT_FALSE(list.isSortingEnabled());
    EXPECT_EQ(list.editTriggers(), QAbstractItemView::NoEditTriggers);

    const DesignScale scaled(dialog, 120);
    EXPECT_EQ(dialog.Panel1->objectName(), "Panel1");
    EXPECT_EQ(dialog.Panel1->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(dialog.Panel1->height(), scaled(37));
    EXPECT_EQ(dialog.Button1->objectName(), "Button1");
    EXPECT_EQ(dialog.Button1->text(), "OK");
    EXPECT_EQ(dialog.Button1->geometry(), scaled.rect(13, 7, 98, 24));
}

TEST_F(Overview, RowsShowTheStoreAtTheMomentItOpens)
{
    // The store receives a file header in each case, yet its row is expected where withFileSlot is
    // true, in front of the images, which follow from the highest index down.
    const struct {
        const char* name;
        bool withFileSlot;
        TBl3FileHeader file;
        std::span<const EmbeddedImage> catalogue;
        Rows rows;
    } cases[] = {
        {"embedded images", false, kFileHeader, embeddedImages(), {kEmbeddedRow}},
        {"file header selected", true, kFileHeader, embeddedImages(), {kFileRow, kEmbeddedRow}},
        {"numbers without names", true, kUnknownHeader, embeddedImages(), {kUnknownRow, kEmbeddedRow}},
        {"highest index first", false, kFileHeader, kTwoImages, {kBleRow, kEmbeddedRow}},
        {"file header before all images", true, kFileHeader, kTwoImages, {kFileRow, kBleRow, kEmbeddedRow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is reused from case to case, so Execute has to drop the rows of the call
        // before; without that the second case would show three rows instead of two.
        const ImageStore store(c.catalogue, c.file);
        showings = 0;
        EXPECT_EQ(dialog.Execute(0, 0, 300, store, c.withFileSlot), QDialog::Accepted);
        EXPECT_EQ(showings, 1);
        EXPECT_EQ(shownRows, c.rows);
    }
}

TEST_F(Overview, TakesPlaceAndHeightFromItsCallerAndWidthFromItsColumns)
{
    const ImageStore store(embeddedImages(), kFileHeader);
    dialog.Execute(120, 80, 311, store, true);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(120, 80));
    EXPECT_EQ(dialog.frameGeometry().height(), 311);
    const int fittedWidth = dialog.width();
    EXPECT_EQ(fittedWidth, columnSum() + 30);

    // Gives the dialog a wrong width and height, so the second call must work both out anew rather
    // than keep what it finds.
    dialog.hide();
    dialog.resize(900, 100);
    dialog.Execute(10, 20, 250, store, true);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(10, 20));
    EXPECT_EQ(dialog.frameGeometry().height(), 250);
    EXPECT_EQ(dialog.width(), fittedWidth) << "whatever its width was before";
}

TEST_F(Overview, FittedColumnsHoldTheirWidestTextAndNoMore)
{
    QTreeWidget& list = *dialog.ListView1;
    dialog.addRow(kFileHeader);
    // Starts far too wide, so the fit must also narrow a column, not just widen it.
    list.setColumnWidth(0, 600);
    const int sum = TfrmInfo::fitColumns(list);
    EXPECT_EQ(sum, columnSum());

    const QFontMetrics headerFont(list.header()->font());
    const QFontMetrics cellFont(list.font());
    for (int column = 0; column < list.columnCount(); ++column) {
        // The header and the cells may use different fonts, so each text is measured in its own.
        // With 60 pixels as the wider of the two, the column must be 65 to 105 pixels wide.
        const int widest = std::max(headerFont.horizontalAdvance(list.headerItem()->text(column)),
            cellFont.horizontalAdvance(list.topLevelItem(0)->text(column)));
        EXPECT_GE(list.columnWidth(column), widest + 5) << column;
        EXPECT_LE(list.columnWidth(column), widest + 5 + 40) << column;
    }

    const int dateWidth = list.columnWidth(4);
    TBl3FileHeader longDate = kFileHeader;
    longDate.zel_date = "a build date far longer than any other text of the list";
    dialog.addRow(longDate);
    EXPECT_GT(TfrmInfo::fitColumns(list), sum);
    EXPECT_GT(list.columnWidth(4), dateWidth);
}

TEST_F(Overview, OkClosesTheModalDialog)
{
    // A dialog without a runner, so Execute enters its own modal loop. The zero timer is set
    // beforehand and fires inside that loop; visibility, modality and focus are noted there
    // because the click ends them.
    TfrmInfo modal;
    QWidget* focused = nullptr;
    bool wasModal = false;
    QTimer::singleShot(0, &modal, [&] {
        wasModal = modal.isVisible() && modal.isModal();
        focused = modal.focusWidget();
        modal.Button1->click();
    });
    EXPECT_EQ(modal.Execute(0, 0, 300, ImageStore(), false), QDialog::Accepted);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(focused, modal.Button1);
    EXPECT_FALSE(modal.isVisible());
}

// OK has the focus as the overview opens, then the list; Enter presses OK,
// Escape closes the dialog as its close box does.
TEST_F(Overview, IsWalkedAndClosedByKeys)
{
    const ImageStore store(embeddedImages());
    const struct {
        Qt::Key key;
        int result;
    } closings[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
    for (const auto& closing : closings) {
        SCOPED_TRACE(closing.key);
        // Replaces the fixture's runner, so showings and shownRows stay untouched here. Returning
        // shown.result() carries what the key did to the dialog out through Execute.
        dialog.setModalRunner([&](QDialog& shown) {
            EXPECT_TRUE(shownAndActive(shown));
            EXPECT_EQ(controlNames(shown), (QStringList{"OK", "Firmware images"}));
            EXPECT_EQ(tabWalk(), (QStringList{"OK", "Firmware images"}));
            QTest::keyClick(QApplication::focusWidget(), closing.key);
            EXPECT_FALSE(shown.isVisible());
            return shown.result();
        });
        EXPECT_EQ(dialog.Execute(100, 100, 240, store, false), closing.result);
    }
}

} // namespace
} // namespace zel
