// Info > History: the records of the update history in a table, newest
// first and sortable by any column; a history that cannot be read says why.

#include "app/history_dialog.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/history/run_samples.h"
#include "tests/support/scoped_variable.h"

namespace zel {
namespace {

RunRecord finished(const std::string& start, const std::string& port, int code, const std::string& result)
{
    RunRecord record;
    record.startTime = start;
    record.endTime = start;
    record.port = port;
    record.outcome = code == 0 ? RunOutcome::Succeeded : RunOutcome::Failed;
    record.resultCode = code;
    record.resultText = result;
    return record;
}

class HistoryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.setModalRunner([this](QDialog&) {
            ++shown;
            return int{QDialog::Accepted};
        });
    }

    QString cell(int row, const QString& title) const
    {
        for (int column = 0; column < dialog.Table->columnCount(); ++column) {
            if (dialog.Table->horizontalHeaderItem(column)->text() == title)
                return dialog.Table->item(row, column)->text();
        }
        ADD_FAILURE() << "no column " << title.toStdString();
        return {};
    }

    QTemporaryDir folder;
    std::string path = folder.filePath(QStringLiteral("history.db")).toStdString();
    TfrmHistory dialog;
    int shown = 0;
};

TEST_F(HistoryWindow, ShowsTheRecordsNewestFirstAndSortsByAnyColumn)
{
    const UpdateHistory history(path);
    ASSERT_TRUE(history.begin(
        finished("2026-12-15T08:00:00.000Z", "/dev/ttyUSB1", 41, "Aborted because the logger is not ready!")));
    ASSERT_TRUE(history.begin(finished("2026-12-16T09:00:00.000Z", "/dev/ttyUSB0", 0, "Update done.")));
    RunRecord unfinished;
    unfinished.startTime = "2026-12-14T07:00:00.000Z";
    unfinished.port = "/dev/ttyUSB2";
    ASSERT_TRUE(history.begin(unfinished));

    EXPECT_EQ(dialog.Execute(history), QDialog::Accepted);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(dialog.Table->rowCount(), 3);
    EXPECT_FALSE(dialog.Warning->isVisibleTo(&dialog));
    EXPECT_EQ(cell(0, "Port"), "/dev/ttyUSB0");
    EXPECT_EQ(cell(1, "Port"), "/dev/ttyUSB1");
    EXPECT_EQ(cell(2, "Result"), "unfinished");

    dialog.Table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder); // as a click on "Port"
    EXPECT_EQ(cell(0, "Port"), "/dev/ttyUSB2");
    EXPECT_EQ(cell(2, "Port"), "/dev/ttyUSB0");
}

// The titles and then each row's texts, as the table shows them.
std::vector<std::vector<std::string>> tableTexts(const QTableWidget& table)
{
    std::vector<std::vector<std::string>> texts(1);
    for (int column = 0; column < table.columnCount(); ++column)
        texts[0].push_back(table.horizontalHeaderItem(column)->text().toStdString());
    for (int row = 0; row < table.rowCount(); ++row) {
        texts.emplace_back();
        for (int column = 0; column < table.columnCount(); ++column)
            texts.back().push_back(table.item(row, column)->text().toStdString());
    }
    return texts;
}

// Local time one hour ahead of UTC all year, for the test's times.
class LocalTime {
public:
    LocalTime() { ::tzset(); }
    ~LocalTime()
    {
        zone_.restore();
        ::tzset();
    }

private:
    const test::ScopedVariable zone_{"TZ", "CET-1"};
};

TEST_F(HistoryWindow, ShowsEachRunsValuesUnderTheirTitles)
{
    const LocalTime oneHourAhead;
    const RunRecord whole = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:00:00.000Z"));
    RunRecord unfinished;
    unfinished.startTime = "2026-12-14T07:00:00.000Z";
    unfinished.port = "/dev/ttyUSB2";
    const UpdateHistory history(path);
    ASSERT_TRUE(history.complete(whole));
    ASSERT_TRUE(history.begin(unfinished));

    dialog.Execute(history);
    const std::vector<std::vector<std::string>> expected{
        {"Start", "Port", "Adapter", "Logger", "Logger version", "Module before", "Image", "Module after", "Result",
            "Reason", "Repeats", "Bytes sent", "Seconds"},
        {"2026-12-16 10:00:00", "/dev/ttyUSB0", "FT5XK3QZ", "26145", "2.03", "1.05", "1.10", "1.10",
            "Update was not successfull!", "The module still runs 1.05.", "2", "505050", "21.2"},
        {"2026-12-14 08:00:00", "/dev/ttyUSB2", "", "", "", "", "", "", "unfinished", "", "0", "", ""},
    };
    EXPECT_EQ(tableTexts(*dialog.Table), expected);
}

// Every column as wide as its widest text needs, and the dialog as wide as
// its columns, within the screen.
TEST_F(HistoryWindow, OpensWideEnoughForItsColumns)
{
    RunRecord record = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:00:00.000Z"));
    record.resultReason = std::string(120, 'r');
    const UpdateHistory history(path);
    ASSERT_TRUE(history.complete(record));
    dialog.Execute(history);
    const int columns = dialog.Table->horizontalHeader()->length();
    EXPECT_GE(dialog.width(), std::min(columns, dialog.screen()->availableGeometry().width()));
    EXPECT_LE(dialog.width(), dialog.screen()->availableGeometry().width());
}

// A reason of several sentences reads whole: its column keeps a width of its
// own and the row grows to hold the wrapped text, which is also the cell's
// tooltip; nothing needs scrolling sideways.
TEST_F(HistoryWindow, ALongReasonWrapsInItsColumn)
{
    RunRecord record = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:00:00.000Z"));
    std::string reason;
    for (int i = 0; i < 8; ++i)
        reason += "The module's bootloader did not greet within 10 s after the logger passed the line to it. ";
    record.resultReason = reason;
    const UpdateHistory history(path);
    ASSERT_TRUE(history.complete(record));
    dialog.Execute(history);

    int reasonColumn = -1;
    for (int column = 0; column < dialog.Table->columnCount(); ++column) {
        if (dialog.Table->horizontalHeaderItem(column)->text() == QStringLiteral("Reason"))
            reasonColumn = column;
    }
    ASSERT_GE(reasonColumn, 0) << "the reason has a title";
    EXPECT_LE(dialog.Table->columnWidth(reasonColumn), 400);
    EXPECT_GT(dialog.Table->rowHeight(0), 3 * dialog.Table->fontMetrics().height()) << "the row holds the whole reason";
    EXPECT_EQ(dialog.Table->item(0, reasonColumn)->toolTip().toStdString(), reason);
    EXPECT_LT(dialog.Table->horizontalHeader()->length(), 2000) << "no column as wide as the reason's one line";
}

TEST_F(HistoryWindow, AHistoryThatCannotBeReadSaysWhy)
{
    std::ofstream(path) << "not a history";
    dialog.Execute(UpdateHistory(path));
    EXPECT_TRUE(dialog.Warning->isVisibleTo(&dialog));
    EXPECT_NE(dialog.Warning->text().indexOf(QString::fromStdString(path)), -1) << dialog.Warning->text().toStdString();
    EXPECT_EQ(dialog.Table->rowCount(), 0);
}

} // namespace
} // namespace zel
