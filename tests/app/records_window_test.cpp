// The window with a records server (--records-url, --bench-name): each run's
// record goes there under the bench's name; a server that cannot be reached
// is one line in the report window, without the password, and the main
// window's records panel and the bench's status line say how many records
// wait, until they went out. A record that a full disk lost is told there too.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/bench_window.h"
#include "records_server/records_address.h"
#include "tests/app/app_fixture.h"
#include "tests/app/wait_until.h"
#include "tests/support/pg_server.h"
#include "tests/support/full_history.h"
#include "tests/support/waiting_records.h"

namespace zel {
namespace {

class RecordsWindow : public test::AppTest {
protected:
    // Runs one job to its end: the logger's class, then a failure.
    void runOneJob()
    {
        showAndIdle();
        const std::size_t before = jobs.size();
        control<QComboBox>("cbxPort")->setEditText("/dev/ttyUSB3");
        QTest::mouseClick(control<QPushButton>("btnProg"), Qt::LeftButton);
        waitForStart();
        ASSERT_EQ(jobs.size(), before + 1);
        post({{cEV_CLASS, 26145, {}, {}, EventSubject::Logger}, {cEV_FAILED, 20, {}, {}}});
    }
};

TEST_F(RecordsWindow, EachRunsRecordGoesToTheServerUnderTheBenchsName)
{
    test::PgServer server;
    const std::string database = server.newDatabase();
    createWindows({"--records-url", QString::fromStdString(server.socketUrl(database)), "--bench-name", "window 1"});
    runOneJob();
    const auto rows = [&] {
        try {
            return server.admin(database, "SELECT bench, port, result_code FROM update_records");
        } catch (const std::exception&) {
            return std::vector<std::string>{};
        }
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().empty(); }, 5000));
    EXPECT_EQ(rows(), std::vector<std::string>{"window 1|/dev/ttyUSB3|20"});
}

TEST_F(RecordsWindow, AServerThatCannotBeReachedIsOneLineInTheReport)
{
    setInternValue(9869); // the report window is shown in the internal mode
    createWindows({"--records-url", "postgresql://bench:pw-in-url@127.0.0.1:1/zel"});
    runOneJob();
    const auto warnings = [this] { return reportTexts().filter("Update records not sent"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings().isEmpty(); }, 5000));
    EXPECT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].contains("connection refused")) << warnings()[0].toStdString();
    EXPECT_FALSE(reportTexts().join('\n').contains("pw-in-url"));
}

// Records an earlier program left while the server is down: the designed
// status line keeps its texts, the records panel beside it and the bench say
// how many wait, the report tells the trouble once; once the server is back,
// the next run's record takes them along, and the window says they went.
TEST_F(RecordsWindow, TheStatusLinesSayHowManyRecordsWaitUntilTheyWentOut)
{
    test::PgServer server;
    const std::string database = server.newDatabase();
    const std::string url = server.socketUrl(database);
    test::fillWithWaitingRecords(historyPath, 2, "north");
    server.stop();
    setInternValue(9869);
    createWindows({"--records-url", QString::fromStdString(url)});
    showAndIdle();
    const QString troubles = QStringLiteral("Update records not sent to the records server ");
    ASSERT_SOON_EQ_WITHIN(window->recordsText(), QStringLiteral("\u26A0 2 unsent"), 5000);
    EXPECT_EQ(window->statusText(), "") << "the status line's own text at the start";
    ASSERT_EQ(reportTexts().filter(troubles).size(), 1);
    EXPECT_TRUE(reportTexts().filter(troubles)[0].endsWith(
        "; 2 records wait in the local history and go out once the records server can be reached again."))
        << reportTexts().join('\n').toStdString();
    window->showBench();
    TfrmBench& bench = *window->bench();
    EXPECT_EQ(bench.recordsText(), reportTexts().filter(troubles)[0]) << "a bench opened later shows it too";

    runOneJob();
    const QString failed = window->statusText();
    EXPECT_EQ(failed, "Process cancelled!");
    ASSERT_SOON_EQ_WITHIN(window->recordsText(), QStringLiteral("\u26A0 3 unsent"), 5000);
    EXPECT_TRUE(bench.recordsText().startsWith(troubles)) << bench.recordsText().toStdString();
    EXPECT_TRUE(bench.recordsText().contains("; 3 records wait in the local history"));
    EXPECT_TRUE(reportTexts().filter(troubles).isEmpty()) << "one line per trouble, not one per record";
    EXPECT_EQ(window->statusText(), failed) << "the run's result stays in the status line";

    server.start();
    runOneJob();
    const QString sent
        = QString::fromStdString("4 waiting update records sent to the records server " + shownAddress(url) + ".");
    ASSERT_SOON_EQ_WITHIN(bench.recordsText(), sent, 5000);
    EXPECT_EQ(window->recordsText(), "");
    EXPECT_EQ(reportTexts().filter(sent), QStringList{sent});
    EXPECT_EQ(window->statusText(), failed);
    EXPECT_EQ(server.admin(database, "SELECT count(*) FROM update_records"), std::vector<std::string>{"4"});
}

// In normal mode the report window is hidden: a run's record that the full
// disk lost is told in the status bar, beside the designed status line, and
// in the bench's status line, each with the whole warning as its tooltip.
TEST_F(RecordsWindow, ARecordAFullDiskLostIsShownWhereATechnicianLooks)
{
    const test::SmallDisk disk(dataFolder.filePath(QStringLiteral("disk")).toStdString());
    if (disk.whyNot())
        GTEST_SKIP() << *disk.whyNot();
    historyPath = test::fullHistory(disk);
    createWindows();
    runOneJob();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->recordLostText().isEmpty(); }, 5000));

    const QString warning = QString::fromStdString(recordLostWarning(historyPath).warning);
    EXPECT_EQ(window->recordLostText(), QString::fromUtf8(kRecordLostBrief));
    EXPECT_EQ(control<QLabel>("StatusBar1Lost")->toolTip(), warning);
    EXPECT_FALSE(window->statusText().contains(QStringLiteral("lost"))) << "the designed status line keeps its text";
    EXPECT_TRUE(reportTexts().contains(warning));

    window->showBench();
    EXPECT_TRUE(window->bench()->statusText().endsWith(QStringLiteral("  ") + QString::fromUtf8(kRecordLostBrief)))
        << window->bench()->statusText().toStdString();
    EXPECT_EQ(window->bench()->findChild<QLabel*>("lblStatus")->toolTip(), warning);
}

} // namespace
} // namespace zel
