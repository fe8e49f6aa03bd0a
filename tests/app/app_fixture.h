#pragma once
// The main window as start-up creates it, for tests: scripted answers instead
// of dialogs, the message dialog without a modal loop of its own, and a run
// starter that only records what a run was started with and posts the run's
// start event (tests post the job's events themselves through the window's
// sink).

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/message_dialog.h"
#include "app/protocol_window.h"
#include "app/user_prompts.h"

namespace zel::test {

class ScriptedPrompts final : public UserPrompts {
public:
    bool confirm(QWidget*, const QString& question) override
    {
        questions.push_back(question);
        return answer;
    }
    QString chooseFile(QWidget*) override { return file; }
    void showError(QWidget*, const QString& message) override { errors.push_back(message); }

    bool answer = true; // to every question
    QString file; // the file "chosen"; empty: the dialog was cancelled
    QStringList questions;
    QStringList errors;
};

// One run the window started, as the recording starter saw it.
struct StartedRun {
    UpdateRequest request;
    std::shared_ptr<EventSink> window;
    BeforeRepeat beforeRepeat;
    std::shared_ptr<std::atomic<bool>> cancelled;

    // The request of the job the run would repeat now.
    UpdateRequest repeated() const
    {
        UpdateRequest next = request;
        if (beforeRepeat)
            beforeRepeat(next);
        return next;
    }
};

// A clock that keeps the waits asked of it instead of waiting.
class NoWaitClock final : public Clock {
public:
    std::uint32_t tickMs() override { return ticks_; }
    void sleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        ticks_ += ms;
    }
    std::vector<std::uint32_t> sleeps;

private:
    std::uint32_t ticks_ = 0;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The registry value of the internal mode: set to value, or removed.
    static void setInternValue(const QVariant& value);

    // Creates the windows; the clock defaults to clock.
    void createWindows(const QStringList& arguments = {}, Clock* jobClock = nullptr);
    // The windows shown and the first idle moment passed, as after start.
    void showAndIdle();

    template <class Control> Control* control(const char* name) const
    {
        auto* found = window->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TfrmProtocol& protocol() const { return *window->findChild<TfrmProtocol*>(); }
    TfrmMessage& message() const { return *window->findChild<TfrmMessage*>(); }
    // The report window's lines without their time stamps.
    QStringList reportTexts() const;
    // Posts events as the last started run would, and lets the window handle them.
    void post(const std::vector<WorkerEvent>& events);
    ::testing::AssertionResult idleState() const { return inState(false); }
    ::testing::AssertionResult runningState() const { return inState(true); }
    ::testing::AssertionResult inState(bool running) const;

    // The runs started so far, oldest first.
    std::vector<StartedRun> started;
    NoWaitClock clock;
    std::filesystem::path sysfsRoot = "/nonexistent-sysfs"; // no logger ports
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<TfrmMain> window;
};

} // namespace zel::test
