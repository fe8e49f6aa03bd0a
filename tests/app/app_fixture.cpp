/*
 * Drives the main window through a test while scripted jobs stand in for updates. createWindows
 * must come first, since the other steps reach through window; it also connects the counter drawn
 * to the window's eventDrawn signal. The waiting steps compare that counter with jobs.posted(),
 * and they are level once the window has drawn everything. A typical test then shows the window,
 * waits for a start, posts events and checks the result with inState or records.
 */
#include "tests/app/app_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <chrono>
#include <thread>

#include "app/init_forms.h"
#include "app/options.h"
#include "tests/support/report_line.h"

namespace zel::test {
namespace {

// Long enough for any wait of a scripted job: nothing in it waits for time.
constexpr int kDrawLimitMs = 10000;

} // namespace

void AppTest::SetUp()
{
    // An invalid QVariant means removal, so each test begins without the stored value, whatever
    // ran before it.
    setInternValue({});
}

void AppTest::TearDown()
{
    // The window is destroyed while the jobs, clock and prompts it was given still exist.
    window.reset();
    setInternValue({});
}

void AppTest::setInternValue(const QVariant& value)
{
    QSettings settings = internalModeSettings();
    if (value.isValid())
        settings.setValue(QStringLiteral("intern"), value);
    else
        settings.remove(QStringLiteral("intern"));
    // Writes the change to storage now instead of leaving it to a later flush.
    settings.sync();
}

void AppTest::createWindows(const QStringList& arguments, Clock* jobClock)
{
    StartUp startUp;
    startUp.arguments = arguments;
    startUp.sysfsRoot = sysfsRoot;
    startUp.prompts = prompts;
    startUp.startJob = jobs.starter();
    if (!benchPorts.empty()) {
        // The lambda holds a copy, so a test has to fill benchPorts before createWindows; later
        // changes do not reach the window. With the list empty, both start-up functions keep their
        // defaults.
        startUp.benchPorts = [ports = benchPorts] { return ports; };
        startUp.openPortEvents = [] { return std::unique_ptr<PortEventSource>(); };
    }
    SessionSetup session;
    // Passed as a plain pointer: a jobClock from the caller has to outlive the window.
    session.clock = jobClock != nullptr ? jobClock : &clock;
    session.records.recordsConfig = "/nonexistent/records.conf"; // a server only where a test names one
    session.records.historyPath = historyPath;
    session.updateRules = updateRules;
    window = createForms(std::move(startUp), std::move(session));
    drawn = jobs.posted(); // what the jobs of an earlier window posted is not this one's to draw
    // Both counts run on across windows: if earlier jobs posted 5 events, drawn starts at 5, and
    // two new ones bring each to 7. The connection ends with the window.
    QObject::connect(window.get(), &TfrmMain::eventDrawn, [this] { ++drawn; });
    message().setDisplay(TfrmMessage::Display::Modeless);
}

void AppTest::showAndIdle()
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
}

QStringList AppTest::reportTexts() const
{
    QStringList texts;
    for (const QString& line : protocol().lines()) {
        EXPECT_TRUE(hasTimeStamp(line.toStdString())) << line.toStdString();
        texts.push_back(line.mid(static_cast<qsizetype>(kStampLength)));
    }
    return texts;
}

void AppTest::waitForStart()
{
    // Level counts alone are not enough: before a second job starts, 3 of 3 events may be drawn
    // already. The job count must also pass startsSeen, here from 1 to 2.
    EXPECT_TRUE(QTest::qWaitFor([this] { return jobs.size() > startsSeen && drawn == jobs.posted(); }, kDrawLimitMs))
        << "no run started";
    // Takes in every job started so far, so one wait covers several starts.
    startsSeen = jobs.size();
}

void AppTest::post(const std::vector<WorkerEvent>& events)
{
    // last() needs a job. The assertion leaves only this method, and the calling test runs on.
    ASSERT_GT(jobs.size(), 0U);
    for (const WorkerEvent& event : events)
        jobs.last().post(event);
    settle();
}

void AppTest::settle()
{
    // qWaitFor processes events while it waits, which lets the window draw and drawn catch up.
    EXPECT_TRUE(QTest::qWaitFor([this] { return drawn == jobs.posted(); }, kDrawLimitMs))
        << drawn << " of " << jobs.posted() << " events drawn";
}

void AppTest::waitForCancel()
{
    ASSERT_GT(jobs.size(), 0U);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrawLimitMs);
    // Sleeps instead of running the event loop, as settle would, because that would let the window
    // draw. The deadline keeps a cancel that never comes from hanging the test.
    while (!jobs.last().cancelled && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(jobs.last().cancelled);
}

std::vector<RunRecord> AppTest::records() const
{
    // Reads the history file afresh at each call. A failed read fails the test and gives an empty
    // list.
    const auto listed = UpdateHistory(historyPath).list();
    EXPECT_TRUE(listed) << listed.error().warning;
    return listed ? *listed : std::vector<RunRecord>{};
}

namespace {

// Checks the parts of a window state one by one and names those that differ.
class StateCheck {
public:
    // Collects instead of stopping at the first difference, so one failure can read "differs:
    // Cancel shown, hourglass".
    void expect(const char* part, bool actual, bool expected)
    {
        if (actual != expected)
            differences_ += std::string(differences_.empty() ? "" : ", ") + part;
    }
    ::testing::AssertionResult result() const
    {
        if (differences_.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "differs: " << differences_;
    }

private:
    std::string differences_;
};

} // namespace

::testing::AssertionResult AppTest::inState(bool running) const
{
    const QCursor* cursor = QApplication::overrideCursor();
    StateCheck check;
    check.expect("Update enabled", control<QPushButton>("btnProg")->isEnabled(), !running);
    check.expect("File enabled", control<QPushButton>("btnFile")->isEnabled(), !running);
    const QAction* fileVersion = control<QAction>("menInfoFile");
    // A hidden File version action has to be disabled even when idle, so visibility is part of the
    // expected value.
    check.expect("File version enabled", fileVersion->isEnabled(), !running && fileVersion->isVisible());
    // isHidden tells the button's own state; isVisible would also be false while a window above it
    // is not shown.
    check.expect("Close shown", !control<QPushButton>("btnClose")->isHidden(), !running);
    check.expect("Cancel shown", !control<QPushButton>("btnCancel")->isHidden(), running);
    check.expect("port field enabled", control<QComboBox>("cbxPort")->isEnabled(), !running);
    check.expect("hourglass", cursor != nullptr && cursor->shape() == Qt::WaitCursor, running);
    // Idle, this catches an override cursor of another shape, which the hourglass check alone
    // would let pass.
    check.expect("any cursor set", cursor != nullptr, running);
    check.expect("job running", window->jobRunning(), running);
    if (!running)
        check.expect("taskbar text is the title", window->windowIconText() == window->windowTitle(), true);
    return check.result();
}

} // namespace zel::test
