#pragma once
// The main window as start-up creates it, for tests: scripted answers instead
// of dialogs, the message dialog without a modal loop of its own, the update
// records in a history file of the test's, and scripted jobs in place of the
// module update (tests/support/scripted_jobs.h): a job posts its start, then
// what the test posts through it, and a Cancel ends it as a worker would. The
// window's station runs on a thread of its own, so a test waits until the
// window has drawn what the jobs posted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/message_dialog.h"
#include "app/protocol_window.h"
#include "app/user_prompts.h"
#include "tests/support/scripted_jobs.h"

namespace zel::test {

// The question the main window asks when it is closed during an update.
inline const QString kCloseQuestion
    = QStringLiteral("The update is not finished!\r\nDo you really close the program ?");

class ScriptedPrompts final : public UserPrompts {
public:
    bool confirm(QWidget*, const QString& question) override
    {
        questions.push_back(question);
        return answer;
    }
    QString chooseFile(QWidget*) override { return file; }
    void showError(QWidget*, const QString& message) override { errors.push_back(message); }
    std::optional<QString> askOperator(QWidget* parent, const QString& current, bool required) override
    {
        operatorAsks.push_back({parent, current, required});
        return operatorName;
    }

    bool answer = true; // to every question
    QString file; // the file "chosen"; empty: the dialog was cancelled
    QStringList questions;
    QStringList errors;
    // The operator dialog: what it was opened with; the name it gives, none:
    // dismissed.
    struct OperatorAsk {
        QWidget* parent;
        QString current;
        bool required;
    };
    std::vector<OperatorAsk> operatorAsks;
    std::optional<QString> operatorName;
};

// A clock that keeps the waits asked of it instead of waiting, and moves
// only by them and when a test moves it (pass), also while a station's
// thread reads it.
class NoWaitClock final : public Clock {
public:
    std::uint32_t tickMs() override { return ticks_; }
    void sleepMs(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        ticks_ += ms;
    }
    void pass(std::chrono::milliseconds time) { ticks_ += static_cast<std::uint32_t>(time.count()); }
    std::vector<std::uint32_t> sleeps;

private:
    std::atomic<std::uint32_t> ticks_{0}; // read on the station's thread too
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
    // Waits until the run that Update or File started has its job and the
    // window has drawn its start.
    void waitForStart();
    // Posts events as the last started job's worker would, and waits until
    // the window has drawn them.
    void post(const std::vector<WorkerEvent>& events);
    // Waits until the window has drawn every event the jobs posted.
    void settle();
    // Waits until the last job was cancelled, without letting the window
    // draw anything meanwhile: it still shows the run as it was.
    void waitForCancel();
    // The update records in the history, newest first.
    std::vector<RunRecord> records() const;
    ::testing::AssertionResult idleState() const { return inState(false); }
    ::testing::AssertionResult runningState() const { return inState(true); }
    ::testing::AssertionResult inState(bool running) const;

    // The jobs started so far, oldest first; the window's and the bench's.
    ScriptedJobs jobs;
    std::size_t drawn = 0; // the events the main window has drawn
    std::size_t startsSeen = 0; // the jobs whose start a test has waited for
    NoWaitClock clock;
    QTemporaryDir dataFolder;
    std::filesystem::path historyPath = dataFolder.filePath(QStringLiteral("history.db")).toStdString();
    std::filesystem::path sysfsRoot = "/nonexistent-sysfs"; // no logger ports
    // The bench's update settings: none unless a test writes them.
    std::filesystem::path updateRules = dataFolder.filePath(QStringLiteral("update.conf")).toStdString();
    std::vector<std::string> benchPorts; // the bench's ports, when a test gives any; no port comes or goes
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<TfrmMain> window;
};

} // namespace zel::test
