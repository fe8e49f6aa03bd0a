#include "tests/app/app_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/init_forms.h"
#include "app/options.h"
#include "tests/support/report_line.h"

namespace zel::test {
namespace {

// The window's hold on a recorded run: Cancel is noted, there is nothing to wait for.
class RecordedRun final : public RunHandle {
public:
    explicit RecordedRun(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled))
    {
    }
    void cancel() override { *cancelled_ = true; }
    void wait() override { }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

} // namespace

void AppTest::SetUp()
{
    setInternValue({});
}

void AppTest::TearDown()
{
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
    settings.sync();
}

void AppTest::createWindows(const QStringList& arguments, Clock* jobClock)
{
    StartUp startUp;
    startUp.arguments = arguments;
    startUp.clock = jobClock != nullptr ? jobClock : &clock;
    startUp.sysfsRoot = sysfsRoot;
    startUp.prompts = prompts;
    startUp.recordsConfig = "/nonexistent/records.conf"; // a server only where a test names one
    startUp.startRun = [this](UpdateRequest request, std::shared_ptr<EventSink> sink, BeforeRepeat beforeRepeat) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        sink->post({cEV_START, 0, {}, {}}); // as a run starts
        started.push_back({std::move(request), sink, std::move(beforeRepeat), cancelled});
        return std::make_unique<RecordedRun>(cancelled);
    };
    window = createForms(std::move(startUp));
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

void AppTest::post(const std::vector<WorkerEvent>& events)
{
    EXPECT_FALSE(started.empty());
    for (const WorkerEvent& event : events)
        started.back().window->post(event);
    QApplication::processEvents();
}

namespace {

// Checks the parts of a window state one by one and names those that differ.
class StateCheck {
public:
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
    check.expect("File version enabled", fileVersion->isEnabled(), !running && fileVersion->isVisible());
    check.expect("Close shown", !control<QPushButton>("btnClose")->isHidden(), !running);
    check.expect("Cancel shown", !control<QPushButton>("btnCancel")->isHidden(), running);
    check.expect("port field enabled", control<QComboBox>("cbxPort")->isEnabled(), !running);
    check.expect("hourglass", cursor != nullptr && cursor->shape() == Qt::WaitCursor, running);
    check.expect("any cursor set", cursor != nullptr, running);
    check.expect("job running", window->jobRunning(), running);
    if (!running)
        check.expect("taskbar text is the title", window->windowIconText() == window->windowTitle(), true);
    return check.result();
}

} // namespace zel::test
