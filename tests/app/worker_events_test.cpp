// What the main window makes of each event a run posts: where its text goes
// (report, status line, message dialog; the wording is the core's), the
// progress bar and taskbar text from the run's value, and the run's state,
// also when the run repeats a job the logger did not answer.

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <optional>

#include "catalogue/embedded_image.h"
#include "link/failure_codes.h"
#include "module/event_report.h"
#include "tests/app/app_fixture.h"

namespace zel::test {
namespace {

// The start event's text for the port that SetUp() enters. It is the first line in the report and
// stays in the status line until another event writes there.
const QString kStart = QStringLiteral("Start at serial port \"/dev/ttyUSB9\"");

// The image compiled in, as the events that name it carry it.
TBl3FileHeader embedded()
{
    // This list counts from 0; ImageStore hands out the same image as index 1, because its index 0
    // is the file slot.
    return embeddedImages()[0].header;
}

// Each test begins with an idle window, the port field filled and no run started. Jobs are
// scripted: a run moves only through the events a test posts.
class WorkerEvents : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        createWindows();
        showAndIdle();
        // Must be the port quoted in kStart, since the start text repeats what the field holds.
        control<QComboBox>("cbxPort")->setEditText("/dev/ttyUSB9");
    }

    // A run started by Update, its start event handled.
    void startRun()
    {
        // The end of an earlier run leaves the dialog open. Without this, a later check that an
        // event shows no message would see the old one.
        message().hide();
        window->btnProgClick();
        waitForStart();
        // A fatal failure here only leaves this helper; the calling test still goes on.
        ASSERT_TRUE(runningState());
    }

    QProgressBar& progressBar() const { return *control<QProgressBar>("ProgressBar1"); }
};

// Where the window puts what is shown of an event (its wording is the
// core's, module/event_report.h): the report, the status line, the message
// dialog, and whether the run ends.
struct EventCase {
    WorkerEvent event;
    bool toReport;
    // When false, the status line must still hold kStart.
    bool toStatus;
    bool toMessage;
    // When false, the test has to end the run itself before it can start the next one.
    bool endsRun;
};

// Each case gets a run of its own in the same window, so what one case leaves behind must not
// reach the next.
TEST_F(WorkerEvents, EachEventWritesItsTextWhereItBelongs)
{
    // The last two kinds, 5 and 41, are expected to leave no trace: no text anywhere, and the run
    // goes on.
    const EventCase cases[] = {
        {{cEV_DONE, 0, {}, EventImage{embedded()}}, true, true, true, true},
        {{cEV_FAILED, cEX_CANCELLED, {}}, true, true, true, true},
        {{cEV_FAILED, cEX_PORT_NOT_READY, {}}, true, true, true, true},
        {{cEV_PROGRESS, 42, {}}, true, false, false, false},
        {{cEV_CLASS, 26145, {}}, true, false, false, false},
        {{cEV_UPDATE, 0, {}, EventImage{embedded()}}, true, true, false, false},
        {{cEV_CHECK, 1, {}, EventImage{embedded()}}, true, false, false, false},
        {{cEV_RETRY, 0, {}}, true, true, false, false},
        {{cEV_TEXT, 1, "CL26153 PF18 PR31 V1 B4 [NINA-W102]"}, true, false, false, false},
        {{5, 7, {}}, false, false, false, false},
        {{41, 7, {}}, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The expected text comes from describeEvent() itself, so this test checks only where the
        // text goes. A changed wording passes here.
        const QString text = QString::fromStdString(describeEvent(c.event, "/dev/ttyUSB9").text);
        SCOPED_TRACE(c.toReport ? text.toStdString() : "ignored event");
        // Jobs add up over the cases, so the count is compared with the one before this start.
        const std::size_t before = jobs.size();
        startRun();
        post({c.event});

        // Each start empties the report, so lines of earlier cases must not show up here.
        QStringList expected{kStart};
        if (c.toReport)
            expected.push_back(text);
        EXPECT_EQ(reportTexts(), expected);
        EXPECT_EQ(window->statusText(), c.toStatus ? text : kStart);
        EXPECT_EQ(message().isVisible(), c.toMessage);
        if (c.toMessage) {
            EXPECT_EQ(message().text(), text);
        }
        EXPECT_TRUE(c.endsRun ? idleState() : runningState());
        // Exactly one job for each start: the window must not begin another one by itself, not
        // even on cEV_RETRY.
        EXPECT_EQ(jobs.size(), before + 1);
        // Ends a run that is still going, so that the next startRun() begins from an idle window.
        if (!c.endsRun)
            post({{cEV_FAILED, cEX_CANCELLED, {}}});
    }
}

TEST_F(WorkerEvents, ProgressMovesTheBarAndTheTaskbarTextUntilDoneFillsIt)
{
    startRun();
    post({{cEV_PROGRESS, 0, {}}, {cEV_PROGRESS, 57, {}}});
    EXPECT_EQ(progressBar().value(), 57);
    EXPECT_EQ(window->windowIconText(), "57%");
    EXPECT_EQ(window->statusText(), kStart);
    EXPECT_FALSE(message().isVisible());

    // The settle event carries 25, but that value must not reach the bar or the taskbar text; both
    // stay at 99.
    post({{cEV_PROGRESS, 99, {}}, {cEV_SETTLE, 25, {}}});
    EXPECT_EQ(progressBar().value(), 99) << "full only once the module was checked";
    EXPECT_EQ(window->windowIconText(), "99%");
    // No progress event of 100 is posted: cEV_DONE alone takes the bar from 99 to 100 and puts the
    // window title back as the taskbar text.
    post({{cEV_DONE, 0, {}, EventImage{embedded()}}});
    EXPECT_EQ(progressBar().value(), 100);
    EXPECT_EQ(window->windowIconText(), window->windowTitle());

    startRun(); // the next start empties the report and the bar
    EXPECT_EQ(progressBar().value(), 0);
    EXPECT_EQ(reportTexts(), QStringList{kStart});
}

TEST_F(WorkerEvents, PortFailureQuotesTheFieldEvenWhenEmpty)
{
    control<QComboBox>("cbxPort")->setEditText("");
    window->btnProgClick();
    waitForStart();
    ASSERT_EQ(jobs.size(), 1U);
    // The window does not refuse an empty name; it hands it to the job, and the failure comes back
    // as an event.
    EXPECT_EQ(jobs[0].request.port.name, "");
    post({{cEV_FAILED, cEX_PORT_NOT_READY, {}}});
    EXPECT_EQ(message().text(), "Aborted because serial port \"\" is not ready!");
}

TEST_F(WorkerEvents, LinesArriveAsTheWorkerHadThemWhenPosting)
{
    startRun();
    // One string serves both events and changes between the posts, before settle() lets the window
    // handle them. An event that only referred to it would put "second" in the report twice.
    std::string line = "first";
    jobs.last().post({cEV_TEXT, 0, line, {}});
    line = "second";
    jobs.last().post({cEV_TEXT, 0, line, {}});
    settle();
    EXPECT_EQ(reportTexts(), (QStringList{kStart, "first", "second"}));
}

TEST_F(WorkerEvents, ARepeatedJobKeepsTheRunningStateAndTheReportOfEveryAttempt)
{
    startRun();
    // The second cEV_START belongs to the same run. Unlike a start by Update it does not empty the
    // report, so kStart is expected twice.
    post({{cEV_CLASS, 26145, {}}, {cEV_RETRY, 7, {}}, {cEV_START, 1, {}}});

    EXPECT_TRUE(clock.sleeps.empty()) << "the window never waits; the run does";
    EXPECT_EQ(jobs.size(), 1U) << "the run repeats the job, not the window";
    EXPECT_TRUE(runningState());
    EXPECT_FALSE(message().isVisible());
    EXPECT_EQ(reportTexts(),
        (QStringList{kStart, "Class 26145 [ZEL520Rx]", "Repeat update because communication error!", kStart}));
    EXPECT_EQ(window->statusText(), kStart);
}

TEST_F(WorkerEvents, ARepeatedJobStartsTheBarAgainAndLeavesTheTaskbarAtItsLastPercent)
{
    startRun();
    post({{cEV_PROGRESS, 40, {}}, {cEV_RETRY, 7, {}}, {cEV_START, 1, {}}});
    // The bar is back at 0 once the repeat has started, while the taskbar text keeps 40% until the
    // next progress event brings 12%.
    EXPECT_EQ(progressBar().value(), 0);
    EXPECT_EQ(window->windowIconText(), "40%");
    post({{cEV_PROGRESS, 12, {}}});
    EXPECT_EQ(window->windowIconText(), "12%");
}

TEST_F(WorkerEvents, CancelGoesToTheRunAndItsEndEndsIt)
{
    startRun();
    QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    waitForCancel();
    EXPECT_TRUE(jobs[0].cancelled);
    EXPECT_TRUE(runningState()) << "Cancel only asks the run to stop";
    // A run may still report a retry and a new start after Cancel. Only the cEV_FAILED event makes
    // the window idle.
    post({{cEV_RETRY, 0, {}}, {cEV_START, 1, {}}, {cEV_FAILED, cEX_CANCELLED, {}}});
    EXPECT_TRUE(idleState());
    EXPECT_EQ(reportTexts().back(), "Process cancelled!");
    EXPECT_EQ(message().text(), "Process cancelled!");
}

TEST_F(WorkerEvents, ReadInfoOnlyChangedDuringARunCountsFromTheRepeat)
{
    // The first window goes before the value is set, so the new one is created with the value
    // already in place.
    window.reset();
    setInternValue(9869);
    createWindows();
    startRun();
    EXPECT_FALSE(jobs[0].request.readInfoOnly);
    control<QCheckBox>("chkReadInfoOnly")->setChecked(true);
    EXPECT_FALSE(jobs[0].request.readInfoOnly) << "the running job keeps what it started with";
    // repeated() gives the request as a repeat would use it. It follows the checkbox, while the
    // request of the running job stays as it was.
    EXPECT_TRUE(jobs[0].repeated().readInfoOnly);
}

// The report has the reason before the result; the message dialog the
// result text and under it the reason.
TEST_F(WorkerEvents, AFailureWithAReasonReportsItBeforeTheTextAndShowsItUnderTheResult)
{
    // The second case has no sentence of its own for its code: the result shown is the code's
    // name, and the reason is what explains it.
    const struct {
        WorkerEvent event;
        QString result;
    } cases[] = {
        {{cEV_FAILED, cEX_PORT_NOT_READY, "There is no port /dev/ttyUSB9."},
            "Aborted because serial port \"/dev/ttyUSB9\" is not ready!"},
        {{cEV_FAILED, cEX_KE_POR, "The module's start message was damaged."}, "cEX_KE_POR"},
    };
    for (const auto& c : cases) {
        startRun();
        post({c.event});
        const QString reason = QString::fromStdString(c.event.text);
        // The order differs by place: reason then result in the report, result then reason in the
        // dialog. The status line has the result alone.
        EXPECT_EQ(reportTexts(), (QStringList{kStart, reason, c.result}));
        EXPECT_EQ(window->statusText(), c.result);
        EXPECT_EQ(message().text(), c.result + "\n" + reason);
    }
}

// A port busy in other programs, named as udev names it: the result and the
// reason under it read whole, without a scroll bar, over the main window.
TEST_F(WorkerEvents, ABusyPortsLongReasonReadsWholeInTheMessage)
{
    const QString port = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    control<QComboBox>("cbxPort")->setEditText(port);
    startRun();
    const QString reason = port
        + QStringLiteral(" is in use by ModemManager (process 812), minicom (process 4242), screen (process 4377): "
                         "close that program and try again.");
    post({{cEV_FAILED, cEX_PORT_NOT_READY, reason.toStdString()}});
    // Position and scroll range count only once the dialog is on screen and its pending layout
    // events have been handled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&message()));
    QApplication::processEvents();

    EXPECT_EQ(message().text(), "Aborted because serial port \"" + port + "\" is not ready!\n" + reason);
    const QRect main = window->frameGeometry();
    const QRect placed = message().frameGeometry();
    EXPECT_TRUE(message().screen()->availableGeometry().contains(placed));
    // The dialog's frame lies 10 pixels inside the main window's on both sides, so it is 20
    // narrower: 580 over a window 600 wide.
    EXPECT_EQ(placed.left(), main.left() + 10);
    EXPECT_EQ(placed.right(), main.right() - 10);
    const auto* memo = message().findChild<QPlainTextEdit*>("Memo1");
    EXPECT_FALSE(memo->verticalScrollBar()->isVisible()) << memo->document()->lineCount() << " lines";
    // A maximum of 0 means that there is nothing to scroll; a bar that is merely hidden would not
    // prove that the text fits.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace zel::test
