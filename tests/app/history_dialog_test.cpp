// Info > History: the records of the update history in a table, newest
// first and sortable by any column; a history that cannot be read says why.

#include "app/history_dialog.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/report_period_dialog.h"
#include "documents/certificate.h"
#include "documents/pdf_document.h"
#include "documents/period_report.h"
#include "history/signing_key.h"
#include "tests/app/screen_reader.h"
#include "tests/history/run_samples.h"
#include "tests/support/scoped_variable.h"

namespace zel {
namespace {

using test::controlNames;
using test::shownAndActive;
using test::tabWalk;

// The outcome follows from code alone: 0 gives Succeeded, anything else Failed, so 41 makes a
// failed run. Start and end are the same moment, and fields not set here keep the defaults of
// RunRecord. The call test::finished further down is a different helper that takes a record.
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

// Stores the start of `record` from a child process that then ends: the
// record of a run whose program was killed before its end.
void beginInAProgramThatIsGone(const std::string& path, const RunRecord& record)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(UpdateHistory(path).begin(record) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not store its start";
}

// Each test gets its own folder, history path and dialog. The replaced modal runner lets Execute
// return at once with Accepted, so a test can inspect the filled table without a user closing the
// window.
class HistoryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.setModalRunner([this](QDialog&) {
            ++shown;
            return int{QDialog::Accepted};
        });
    }

    // Looks the column up by its title, so a test does not depend on column positions. The row is
    // the one currently displayed and therefore changes with sorting. An unknown title records a
    // failure and yields an empty text, because the ASSERT macros cannot be used in a function
    // that returns a value.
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
    // Must stay declared after folder: members are initialised in order of declaration, and this
    // path is built from the folder's.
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
    beginInAProgramThatIsGone(path, unfinished);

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
    // Every cell must hold an item, even a blank one, because item() returns null for a cell that
    // was never set.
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
    RunRecord whole = test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:00:00.000Z"));
    whole.account.operatorName = "Ana Weber";
    whole.uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    RunRecord unfinished; // of a program that gave its records no UUID: named by its id
    unfinished.startTime = "2026-12-14T07:00:00.000Z";
    unfinished.port = "/dev/ttyUSB2";
    RunRecord going = test::started("/dev/ttyUSB3", "2026-12-13T07:00:00.000Z");
    going.loggerClass = 26145;
    const UpdateHistory history(path);
    ASSERT_TRUE(history.complete(whole));
    beginInAProgramThatIsGone(path, unfinished);
    ASSERT_TRUE(history.begin(going)); // this program's run, still going on

    dialog.Execute(history);
    const std::vector<std::vector<std::string>> expected{
        {"Start", "Port", "Adapter", "Logger", "Logger version", "Module before", "Image", "Module after", "Result",
            "Reason", "Repeats", "Bytes sent", "Seconds", "Record", "Operator"},
        {"2026-12-16 10:00:00", "/dev/ttyUSB0", "FT5XK3QZ", "26145", "2.03", "1.05", "1.10", "1.10",
            "Update was not successfull!", "The module still runs 1.05.", "2", "505050", "21.2", "0f8fad5b",
            "Ana Weber"},
        {"2026-12-14 08:00:00", "/dev/ttyUSB2", "", "", "", "", "", "", "unfinished", "", "0", "", "", "2", ""},
        {"2026-12-13 08:00:00", "/dev/ttyUSB3", "FT5XK3QZ", "26145", "", "", "", "", "going", "", "0", "", "", "3", ""},
    };
    EXPECT_EQ(tableTexts(*dialog.Table), expected);
    // The record's whole UUID, as --json and the records server give it.
    const int record = static_cast<int>(expected[0].size()) - 2;
    EXPECT_EQ(dialog.Table->item(0, record)->toolTip().toStdString(), whole.uuid);
    EXPECT_EQ(dialog.Table->item(1, record)->toolTip().toStdString(), "2");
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
    // The two bounds work together: columns of 1500 on a screen 1920 wide allow 1500 to 1920,
    // while on a screen 1280 wide they force exactly 1280.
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
    // Eight sentences of 90 characters make 720, far too many for one line in a column of at most
    // 400 pixels.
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
    // Stops the test here if the title is missing, before -1 is used as a column index.
    ASSERT_GE(reasonColumn, 0) << "the reason has a title";
    EXPECT_LE(dialog.Table->columnWidth(reasonColumn), 400);
    EXPECT_GT(dialog.Table->rowHeight(0), 3 * dialog.Table->fontMetrics().height()) << "the row holds the whole reason";
    EXPECT_EQ(dialog.Table->item(0, reasonColumn)->toolTip().toStdString(), reason);
    EXPECT_LT(dialog.Table->horizontalHeader()->length(), 2000) << "no column as wide as the reason's one line";
}

// "Module after" in the bench's words for the module: what it reported after
// its restart, the image it holds part of, or the image it kept.
TEST_F(HistoryWindow, ModuleAfterSaysWhatTheModuleHolds)
{
    const auto run = [](const char* start) { return test::finished(test::started("/dev/ttyUSB0", start)); };
    RunRecord incomplete = run("2026-12-16T09:00:00.000Z");
    incomplete.moduleClassAfter.reset();
    incomplete.moduleVersionAfter.reset();
    incomplete.resultCode = 100;
    RunRecord kept = run("2026-12-16T08:00:00.000Z");
    kept.moduleVersion = "1.10";
    kept.moduleClassAfter.reset();
    kept.moduleVersionAfter.reset();
    kept.outcome = RunOutcome::Succeeded;
    kept.resultCode = 0;
    kept.bytesSent = 0;
    kept.transferSeconds.reset();
    RunRecord beforeProgramming = incomplete;
    beforeProgramming.startTime = "2026-12-16T07:00:00.000Z";
    beforeProgramming.bytesSent = 0;
    const RunRecord reported = run("2026-12-16T06:00:00.000Z");
    const UpdateHistory history(path);
    for (const RunRecord& record : {incomplete, kept, beforeProgramming, reported})
        ASSERT_TRUE(history.complete(record));

    dialog.Execute(history);
    ASSERT_EQ(dialog.Table->rowCount(), 4);
    EXPECT_EQ(cell(0, "Module after"), "1.10 incomplete");
    EXPECT_EQ(cell(1, "Module after"), "1.10, kept");
    EXPECT_EQ(cell(2, "Module after"), "") << "the module was not programmed and did not report again";
    EXPECT_EQ(cell(3, "Module after"), "1.10");
}

// Long results and reasons on a laptop's screen: every column fits beside the
// others without a sideways scroll bar, the dialog stays on the screen, and
// every cell's text is whole in its tooltip.
TEST_F(HistoryWindow, EveryColumnFitsTheScreenWithoutScrollingSideways)
{
    const UpdateHistory history(path);
    for (int i = 0; i < 6; ++i) {
        RunRecord record = test::finished(
            test::started("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port" + std::to_string(i),
                "2026-12-16T0" + std::to_string(i) + ":00:00.000Z"));
        record.resultText = "Aborted because serial port \"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port"
            + std::to_string(i) + "\" is not ready!";
        record.resultReason = "The module's bootloader did not greet within 10 s after the logger passed the line to "
                              "it: unplug the logger, plug it in again and start the update once more.";
        ASSERT_TRUE(history.complete(record));
    }
    dialog.setModalRunner([this](QDialog& shownDialog) {
        shownDialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shownDialog));
        QApplication::processEvents();
        ++shown;
        return int{QDialog::Accepted};
    });
    dialog.Execute(history);
    ASSERT_EQ(shown, 1);

    const QRect screen = dialog.screen()->availableGeometry();
    EXPECT_LE(dialog.frameGeometry().width(), screen.width());
    EXPECT_LE(dialog.Table->horizontalHeader()->length(), dialog.Table->viewport()->width());
    EXPECT_FALSE(dialog.Table->horizontalScrollBar()->isVisible());
    for (int row = 0; row < dialog.Table->rowCount(); ++row) {
        for (int column = 0; column < dialog.Table->columnCount(); ++column) {
            const QTableWidgetItem* item = dialog.Table->item(row, column);
            EXPECT_EQ(item->toolTip(), item->text()) << row << ", " << column;
        }
    }
    dialog.hide();
}

TEST_F(HistoryWindow, AHistoryThatCannotBeReadSaysWhy)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the history is opened.
    std::ofstream(path) << "not a history";
    dialog.Execute(UpdateHistory(path));
    EXPECT_TRUE(dialog.Warning->isVisibleTo(&dialog));
    EXPECT_NE(dialog.Warning->text().indexOf(QString::fromStdString(path)), -1) << dialog.Warning->text().toStdString();
    EXPECT_EQ(dialog.Table->rowCount(), 0);
}

// A history whose records are sealed with a bench key, as a bench with its
// key keeps them.
UpdateHistory sealingHistory(const std::string& path)
{
    return UpdateHistory(path, UpdateHistory::kDefaultBusyTimeout,
        std::make_shared<const SigningKey>(std::array<std::uint8_t, kBenchKeyBytes>{4, 2}));
}

RunRecord named(RunRecord record, const char* uuid)
{
    record.uuid = uuid;
    return record;
}

class HistoryCertificate : public HistoryWindow {
protected:
    void SetUp() override
    {
        HistoryWindow::SetUp();
        const auto run = [](const char* start) { return test::finished(test::started("/dev/ttyUSB0", start)); };
        ASSERT_TRUE(sealingHistory(path).complete(named(run("2026-12-16T09:00:00.000Z"), kSealed)));
        ASSERT_TRUE(UpdateHistory(path).complete(named(run("2026-12-16T08:00:00.000Z"), kUnsealed)));
        ASSERT_TRUE(UpdateHistory(path).begin(named(test::started("/dev/ttyUSB1", "2026-12-16T07:00:00.000Z"), kGoing)));
        dialog.setSaveAsker([this](QWidget&, const QString&, const QString& offered) {
            suggested = offered;
            return chosen;
        });
        dialog.Execute(UpdateHistory(path));
    }

    // Makes the row of the record `uuid` the current one, as a click on it.
    void select(const char* uuid)
    {
        for (int row = 0; row < dialog.Table->rowCount(); ++row) {
            if (cell(row, "Record").toStdString() == std::string(uuid).substr(0, 8)) {
                dialog.Table->setCurrentCell(row, 1);
                return;
            }
        }
        ADD_FAILURE() << "no row of " << uuid;
    }

    static constexpr const char* kSealed = "0f8fad5b-d9cb-469f-a165-70867728950e";
    static constexpr const char* kUnsealed = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    static constexpr const char* kGoing = "a8098c1a-f86e-41d5-b8c3-4e1e9a6c2b11";
    QString chosen;
    QString suggested;
};

// A sealed, finished record's certificate goes where the technician says,
// whichever column the table is sorted by, and holds as the command line's does.
TEST_F(HistoryCertificate, SavesTheSelectedRecordsCertificate)
{
    dialog.Table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder); // the rows in another order
    select(kSealed);
    ASSERT_TRUE(dialog.btnCertificate->isEnabled());
    chosen = folder.filePath(QStringLiteral("unit FT5XK3QZ.pdf"));
    dialog.btnCertificate->click();

    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/certificate-0f8fad5b.pdf"))) << suggested.toStdString();
    const documents::CertificateCheck check = documents::checkCertificate(chosen.toStdString());
    EXPECT_EQ(check.outcome, documents::CertificateCheck::Outcome::Holds) << check.detail;
    EXPECT_EQ(check.uuid, kSealed);
    EXPECT_TRUE(dialog.Outcome->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.Outcome->text(),
        QStringLiteral("Certificate of update record %1 written to %2").arg(QLatin1String(kSealed), chosen));
}

// A record that cannot be certified offers no certificate, and says why.
TEST_F(HistoryCertificate, OffersNoCertificateForARecordThatCannotHaveOne)
{
    const struct {
        const char* uuid;
        const char* why;
    } cases[] = {
        {kUnsealed, "is not sealed: a certificate certifies a sealed record"},
        {kGoing, "is unfinished: a certificate certifies a run that ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uuid);
        select(c.uuid);
        EXPECT_FALSE(dialog.btnCertificate->isEnabled());
        EXPECT_EQ(dialog.btnCertificate->toolTip().toStdString(),
            std::string("the update record ") + c.uuid + " " + c.why);
    }
    select(kSealed);
    EXPECT_TRUE(dialog.btnCertificate->isEnabled());
}

// Cancelled, nothing is written and nothing said; a file that cannot be
// written is named with the reason.
TEST_F(HistoryCertificate, SaysWhyACertificateWasNotWritten)
{
    select(kSealed);
    dialog.btnCertificate->click();
    EXPECT_FALSE(dialog.Outcome->isVisibleTo(&dialog)) << "cancelled";

    chosen = folder.filePath(QStringLiteral("gone/certificate.pdf"));
    dialog.btnCertificate->click();
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_EQ(dialog.Outcome->text(),
        QStringLiteral("Certificate not written: %1 cannot be written: No such file or directory").arg(chosen));
}

// Report… while the History shows three sealed records: the period
// dialog comes up through the modal runner, where `period` answers it as the
// technician would; the file dialog is `chosen`.
class HistoryReport : public HistoryWindow {
protected:
    void SetUp() override
    {
        HistoryWindow::SetUp();
        const UpdateHistory history = sealingHistory(path);
        for (const char* start : {"2026-11-30T23:59:59.999Z", "2026-12-14T08:00:00.000Z", "2026-12-16T09:00:00.000Z"})
            ASSERT_TRUE(history.complete(test::finished(test::started("/dev/ttyUSB0", start))));
        dialog.setSaveAsker([this](QWidget&, const QString& title, const QString& offered) {
            asked.push_back(title);
            suggested = offered;
            return chosen;
        });
        dialog.setModalRunner([this](QDialog& opened) {
            if (auto* asking = qobject_cast<ReportPeriodDialog*>(&opened)) {
                defaults = {asking->from(), asking->to()};
                return period(*asking);
            }
            dialog.btnReport->click(); // in the History, as the technician would
            return int{QDialog::Accepted};
        });
    }

    // Report… pressed in the History of `history`, the period answered by `answer`.
    void report(std::function<int(ReportPeriodDialog&)> answer, const UpdateHistory& history)
    {
        period = std::move(answer);
        dialog.Execute(history);
    }

    static int accepted(ReportPeriodDialog& asking, QDate from, QDate to)
    {
        asking.edtFrom->setDate(from);
        asking.edtTo->setDate(to);
        return QDialog::Accepted;
    }

    std::function<int(ReportPeriodDialog&)> period;
    std::pair<QDate, QDate> defaults;
    QStringList asked;
    QString suggested;
    QString chosen;
};

// The period asked, From and To defaulting to the days of the oldest and the
// newest record; the file asked; the report of that period written as the
// command line writes it, and said so below the table.
TEST_F(HistoryReport, SavesTheReportOfThePeriodAsked)
{
    chosen = folder.filePath(QStringLiteral("december report.pdf"));
    report([](ReportPeriodDialog& asking) { return accepted(asking, QDate(2026, 12, 1), QDate(2026, 12, 16)); },
        sealingHistory(path));

    EXPECT_EQ(defaults, std::make_pair(QDate(2026, 11, 30), QDate(2026, 12, 16)));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save the report")});
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/report-2026-12-01-to-2026-12-16.pdf"))) << suggested.toStdString();
    EXPECT_TRUE(dialog.Outcome->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.Outcome->text().toStdString(),
        "Report of 2 update records from 2026-12-01T00:00:00.000Z to 2026-12-17T00:00:00.000Z written to "
            + chosen.toStdString());
    const auto contents = documents::certificateContents(chosen.toStdString());
    const auto attached = nlohmann::json::parse(contents.files.at(documents::kRecordsFile));
    ASSERT_EQ(attached.size(), 2U);
    EXPECT_EQ(attached[0].at("start_time"), "2026-12-14T08:00:00.000Z");
    EXPECT_EQ(attached[1].at("start_time"), "2026-12-16T09:00:00.000Z");
}

// To follows From: a period never ends before it begins.
TEST_F(HistoryReport, ThePeriodNeverEndsBeforeItBegins)
{
    report(
        [](ReportPeriodDialog& asking) {
            asking.edtFrom->setDate(QDate(2026, 12, 20));
            EXPECT_EQ(asking.to(), QDate(2026, 12, 20));
            asking.edtTo->setDate(QDate(2026, 12, 1));
            EXPECT_EQ(asking.to(), QDate(2026, 12, 20));
            // Everything fits a laptop's screen.
            EXPECT_LE(asking.sizeHint().width(), 1366);
            EXPECT_LE(asking.sizeHint().height(), 768);
            return int{QDialog::Rejected};
        },
        sealingHistory(path));
    EXPECT_LE(dialog.minimumSizeHint().width(), 1366);
}

// Cancelled in either dialog, nothing is written and nothing said; a file
// that cannot be written is named with the reason.
TEST_F(HistoryReport, SaysWhyAReportWasNotWritten)
{
    report([](ReportPeriodDialog&) { return int{QDialog::Rejected}; }, sealingHistory(path));
    EXPECT_TRUE(asked.isEmpty()) << "no file asked for a period not given";
    EXPECT_FALSE(dialog.Outcome->isVisibleTo(&dialog));

    const auto december = [](ReportPeriodDialog& asking) {
        return accepted(asking, QDate(2026, 12, 1), QDate(2026, 12, 31));
    };
    report(december, sealingHistory(path));
    EXPECT_EQ(asked.size(), 1) << "the file asked";
    EXPECT_FALSE(dialog.Outcome->isVisibleTo(&dialog)) << "and cancelled";

    chosen = folder.filePath(QStringLiteral("gone/report.pdf"));
    report(december, sealingHistory(path));
    EXPECT_FALSE(QFileInfo::exists(chosen));
    EXPECT_EQ(dialog.Outcome->text(),
        QStringLiteral("Report not written: %1 cannot be written: No such file or directory").arg(chosen));
}

// A history without records offers this month, and its report says it holds none.
TEST_F(HistoryReport, AnEmptyHistoryOffersThisMonth)
{
    const QTemporaryDir empty;
    const std::string nothing = empty.filePath(QStringLiteral("history.db")).toStdString();
    chosen = folder.filePath(QStringLiteral("month.pdf"));
    report([](ReportPeriodDialog&) { return int{QDialog::Accepted}; }, UpdateHistory(nothing));
    const QDate today = QDateTime::currentDateTimeUtc().date();
    EXPECT_EQ(defaults.first, QDate(today.year(), today.month(), 1));
    EXPECT_EQ(defaults.second, defaults.first.addMonths(1).addDays(-1));
    EXPECT_TRUE(dialog.Outcome->text().startsWith(QStringLiteral("Report of 0 update records from ")))
        << dialog.Outcome->text().toStdString();
    EXPECT_EQ(nlohmann::json::parse(documents::certificateContents(chosen.toStdString()).files.at(documents::kRecordsFile)),
        nlohmann::json::array());
}

// The records, Certificate… where the record has one, Report…, then Close; Enter
// presses Close, Escape does what it does.
TEST_F(HistoryWindow, IsWalkedAndClosedByKeys)
{
    const UpdateHistory history = sealingHistory(path);
    ASSERT_TRUE(history.complete(test::finished(test::started("/dev/ttyUSB0", "2026-12-16T09:00:00.000Z"))));
    for (const Qt::Key closing : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(closing);
        bool walked = false;
        dialog.setModalRunner([&](QDialog& opened) {
            EXPECT_TRUE(shownAndActive(opened));
            QStringList names = controlNames(opened);
            names.sort();
            EXPECT_EQ(names, (QStringList{"Certificate", "Close", "Report", "Update records"}));
            // The walk from wherever the focus starts: the same circle.
            const QStringList order = tabWalk();
            const QString circle
                = QStringLiteral("Update records, Certificate, Report, Close, Update records, Certificate, Report");
            EXPECT_EQ(order.size(), 4);
            EXPECT_TRUE(circle.contains(order.join(QStringLiteral(", ")))) << order.join(", ").toStdString();
            // Whichever has the focus: both leave Enter and Escape to the dialog.
            QTest::keyClick(QApplication::focusWidget(), closing);
            walked = true;
            EXPECT_FALSE(opened.isVisible());
            return opened.result();
        });
        EXPECT_EQ(dialog.Execute(history), QDialog::Rejected) << "as Close closes it";
        EXPECT_TRUE(walked);
    }
}

} // namespace
} // namespace zel
