// The window end to end: Update clicked against the simulated logger on a
// pseudo-terminal, with the module update worker and the test clock.

#include <QAction>
#include <QComboBox>
#include <QTableWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/init_forms.h"
#include "app/history_dialog.h"
#include "link/serial_port.h"
#include "tests/app/app_fixture.h"
#include "tests/app/wait_until.h"
#include "tests/support/fast_clock.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel::test {
namespace {

constexpr int kRunLimitMs = 120000; // every wait of a job is bounded; this only stops a hung test

// Each test creates its simulated logger first, since start() needs the port path, then clicks
// Update through start() and waits on the window's state or its report lines. The logger is local
// to the test, so the run has to be over before the test body ends.
class WindowUpdate : public AppTest {
protected:
    // The window as the program makes it, with the module update's real runs.
    void start(const std::string& port)
    {
        StartUp startUp;
        startUp.sysfsRoot = sysfsRoot;
        startUp.prompts = prompts;
        // The session gets the address of the fixture's own clock, not a clock of its own, and the
        // update rules path the fixture holds.
        window = createForms(std::move(startUp), SessionSetup{.clock = &fastClock, .updateRules = updateRules});
        // Modeless, so that showing the result doesn't hold up the test, which reads the message's
        // text while its window is still open.
        message().setDisplay(TfrmMessage::Display::Modeless);
        showAndIdle();
        control<QComboBox>("cbxPort")->setEditText(QString::fromStdString(port));
        QTest::mouseClick(control<QPushButton>("btnProg"), Qt::LeftButton);
    }

    FastClock fastClock;
};

TEST_F(WindowUpdate, UpdateProgramsTheModuleAndReportsSuccess)
{
    sim::LoggerSim logger;
    start(logger.portPath());
    // The click has been handled by the time start() returns: the one question is asked and
    // answered, and the job is running.
    EXPECT_EQ(prompts->questions.size(), 1U);
    EXPECT_TRUE(runningState());
    ASSERT_SOON_WITHIN(!window->jobRunning(), kRunLimitMs);

    const QString success = QStringLiteral("Update WLAN ZEL5x0R2 V1.10 succesfully completed.");
    const QStringList report = reportTexts();
    // An assertion that ends the test, because front() and back() below must not be called on an
    // empty list.
    ASSERT_FALSE(report.isEmpty());
    EXPECT_EQ(report.front(), QString("Start at serial port \"%1\"").arg(QString::fromStdString(logger.portPath())));
    EXPECT_TRUE(report.contains("Update class 26153 [WLAN ZEL5x0R2]")) << report.join('\n').toStdString();
    EXPECT_TRUE(report.contains("Update WLAN ZEL5x0R2 V1.10, NINA W1 UART, BL4.0"));
    EXPECT_TRUE(report.contains("CL26153 PF18 PR31 V1 B4 [NINA-W102]"));
    EXPECT_TRUE(report.contains("Progress 99%"));
    EXPECT_EQ(report.back(), success);
    EXPECT_EQ(window->statusText(), success);
    EXPECT_TRUE(message().isVisible());
    EXPECT_EQ(message().text(), success);
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 100);
    EXPECT_TRUE(idleState());

    // The run's update record, as Info > History shows it.
    auto* history = window->findChild<TfrmHistory*>();
    ASSERT_NE(history, nullptr);
    // Stands in for the modal loop: trigger() returns at once instead of waiting for someone to
    // close the dialog, and the table can then be read.
    history->setModalRunner([](QDialog&) { return int{QDialog::Accepted}; });
    control<QAction>("menInfoHistory")->trigger();
    // Row 0 must exist before its items are dereferenced below.
    ASSERT_GE(history->Table->rowCount(), 1);
    bool found = false;
    // Searches the whole row, so the check doesn't depend on which column holds the result.
    for (int column = 0; column < history->Table->columnCount(); ++column)
        found = found || history->Table->item(0, column)->text() == success;
    EXPECT_TRUE(found) << "the newest record holds the result";
}

TEST_F(WindowUpdate, SilentLoggerIsTriedAgainUntilCancelled)
{
    sim::SimOptions options;
    options.answers.silent = true;
    sim::LoggerSim logger(options);
    start(logger.portPath());
    // From here on this string hides the fixture's start(), so the run has to be started above it.
    const QString start = QString("Start at serial port \"%1\"").arg(QString::fromStdString(logger.portPath()));
    // The first attempt writes this line once; a second one shows that the job began again by
    // itself.
    ASSERT_SOON_WITHIN(reportTexts().count(start) >= 2, kRunLimitMs);
    EXPECT_TRUE(reportTexts().contains("Repeat update because communication error!"));
    EXPECT_TRUE(runningState());

    QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    ASSERT_SOON_WITHIN(!window->jobRunning(), kRunLimitMs);
    EXPECT_EQ(reportTexts().back(), "Process cancelled!");
    // The result, and under it why: nothing was touched.
    EXPECT_EQ(message().text().split('\n').first(), "Process cancelled!");
    EXPECT_TRUE(message().text().contains("before the module was touched")) << message().text().toStdString();
    EXPECT_TRUE(idleState());
}

TEST_F(WindowUpdate, ClosingDuringAJobCancelsItAndLeavesThePortFree)
{
    sim::LoggerSim logger;
    start(logger.portPath());
    // Waits until the update class is reported, so that the close interrupts a job well under way.
    ASSERT_SOON_WITHIN(reportTexts().contains("Update class 26153 [WLAN ZEL5x0R2]"), kRunLimitMs);
    // Yes to the question that closing during a job asks; close() then returns true.
    prompts->answer = true;
    EXPECT_TRUE(window->close());
    window.reset(); // returns once the job has ended

    // The logger is still alive here, so its path still exists and a failure to open points to the
    // port being held.
    const PortHandle port = openComPort(logger.portPath(), 9600);
    EXPECT_NE(port, kInvalidPort) << "the job closed the port";
    if (port != kInvalidPort)
        closeComPort(port);
}

} // namespace
} // namespace zel::test
