// The bench end to end: the window's station with the module update's real
// runs on the test clock, against simulated loggers on pseudo-terminals. The
// bench's ports are links in a folder of the test's (tests/support/
// logger_hub.h), and the news of ports plugged in and removed comes through a
// pipe the test writes to, so the test decides what the bench sees. The
// station runs on a thread of its own: what it does shows in the window a
// moment later, so the test waits for it.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/bench_table.h"
#include "app/bench_window.h"
#include "app/history_dialog.h"
#include "app/init_forms.h"
#include "records_server/records_address.h"
#include "link/failure_codes.h"
#include "link/serial_port.h"
#include "module/event_report.h"
#include "tests/app/app_fixture.h"
#include "tests/app/screen_reader.h"
#include "tests/app/wait_until.h"
#include "tests/support/fast_clock.h"
#include "tests/support/logger_hub.h"
#include "tests/support/pipe_port_source.h"
#include "tests/support/full_history.h"

namespace zel::test {
namespace {

constexpr int kRunLimitMs = 120000; // every wait of a job is bounded; this only stops a hung test

const QString kSuccess = QStringLiteral("Update WLAN ZEL5x0R2 V1.10 succesfully completed.");

sim::SimOptions paced()
{
    sim::SimOptions options;
    options.paced = true;
    return options;
}

// Counts the close events a window is sent.
class CloseCount : public QObject {
public:
    int closes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        closes += event->type() == QEvent::Close ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
};

class BenchWindow : public AppTest {
protected:
    // The program's windows as start-up makes them, the bench's ports those
    // of the hub.
    void createProgram(bool confirmed = false)
    {
        StartUp startUp;
        startUp.sysfsRoot = sysfsRoot;
        startUp.prompts = prompts;
        startUp.benchPorts = [this] { return hub.ports(); };
        startUp.openPortEvents = [this] { return std::unique_ptr<PortEventSource>(std::move(events)); };
        startUp.benchConfirmed = confirmed;
        window = createForms(std::move(startUp), SessionSetup{.records = {.historyPath = historyFile}, .clock = &fastClock, .updateRules = updateRules});
        message().setDisplay(TfrmMessage::Display::Modeless);
    }

    // The bench opened from the main window's menu, once it shows a line
    // for every logger plugged in.
    TfrmBench& openFromMenu()
    {
        createProgram();
        showAndIdle();
        control<QAction>("menBench")->trigger();
        const auto plugged = static_cast<int>(hub.ports().size());
        EXPECT_TRUE(QTest::qWaitFor([&] { return table().rowCount() == plugged; }));
        return *window->bench();
    }

    void announce(char what) { ASSERT_EQ(::write(announcer, &what, 1), 1); }

    BenchTable& table() const { return window->bench()->table(); }
    int line(const std::string& port) const { return table().lineOf(port); }
    QString cell(const std::string& port, BenchTable::Column column) const { return table().text(line(port), column); }
    const BenchRow& row(const std::string& port) const { return *window->bench()->row(port); }
    bool ended(const std::string& port) const { return row(port).run && row(port).run->ended(); }
    bool going(const std::string& port) const { return row(port).going(); }
    bool transferring(const std::string& port) const
    {
        return going(port) && row(port).run->phase == RunPhase::Transferring && row(port).run->percent > 0;
    }

    // The results of the records in the history, by port, oldest first.
    std::map<std::string, std::vector<int>> recordedResults() const
    {
        std::map<std::string, std::vector<int>> results;
        const auto records = history.list();
        EXPECT_TRUE(records) << records.error().warning;
        if (!records)
            return results;
        for (auto record = records->rbegin(); record != records->rend(); ++record) {
            EXPECT_TRUE(record->finished()) << record->port << " left unfinished";
            results[record->port].push_back(record->resultCode.value_or(-1));
        }
        return results;
    }

    // Ticks run five times faster, so that a line that went dead with its
    // logger runs out of its reply time in two seconds.
    FastClock fastClock{5};
    QTemporaryDir folder;
    std::filesystem::path historyFile = folder.filePath(QStringLiteral("history.db")).toStdString();
    UpdateHistory history{historyFile};
    LoggerHub hub{"zel-bench"};
    std::unique_ptr<PipeSource> events = std::make_unique<PipeSource>();
    int announcer = events->writer();
};

TEST_F(BenchWindow, UpdatesEveryLoggerAndSaysWhyOneFailedAndTakesBackOneThatWasUnplugged)
{
    sim::SimOptions refusing;
    refusing.answers.errorBitCommand = 3;
    // Its module stops answering in the middle of the image, so that it is
    // unplugged during its transfer however fast the machine runs it.
    sim::SimOptions stalling;
    stalling.moduleFaults.dropAfterData = 100;
    const std::string good = hub.plugIn("good");
    const std::string refused = hub.plugIn("refused", refusing);
    const std::string unplugged = hub.plugIn("unplugged", stalling);
    TfrmBench& bench = openFromMenu();
    EXPECT_EQ(cell(good, BenchTable::State), QStringLiteral("\u25CB ready"));
    EXPECT_EQ(bench.runsGoing(), 0U) << "nothing starts before a person says so";

    QTest::mouseClick(bench.findChild<QPushButton*>("btnStartAll"), Qt::LeftButton);
    EXPECT_EQ(prompts->questions, QStringList{QString::fromUtf8(kSaveQuestion)}) << "Start all asks once for all";
    ASSERT_SOON_EQ(bench.runsGoing(), 3U);

    // Unplugged during its transfer: its run fails, the line stays.
    ASSERT_SOON_WITHIN(transferring(unplugged), kRunLimitMs);
    hub.unplug(unplugged);
    announce('r');
    ASSERT_SOON_WITHIN(ended(unplugged), kRunLimitMs);
    const std::uint64_t firstRun = row(unplugged).run->serial;
    EXPECT_EQ(cell(unplugged, BenchTable::Port), QStringLiteral("unplugged (unplugged)")) << "its short name";
    EXPECT_EQ(table().item(line(unplugged), BenchTable::Port)->toolTip(), QString::fromStdString(unplugged));
    EXPECT_TRUE(cell(unplugged, BenchTable::State).endsWith("failed"));
    EXPECT_TRUE(cell(unplugged, BenchTable::Module).endsWith("1.10 incomplete"));
    EXPECT_FALSE(table().startButton(line(unplugged))->isEnabled());

    // Plugged in again with the switch on: its new run starts by itself.
    bench.findChild<QCheckBox*>("chkStartOnPlug")->click();
    EXPECT_EQ(prompts->questions.size(), 2) << "the switch asks once for every logger plugged in while it is on";
    hub.plugIn("unplugged");
    announce('a');
    ASSERT_SOON_WITHIN(
        bench.runsGoing() == 0 && ended(unplugged) && row(unplugged).run->serial != firstRun, kRunLimitMs);

    EXPECT_EQ(cell(good, BenchTable::State), QStringLiteral("\u2714 done"));
    EXPECT_EQ(table().item(line(good), BenchTable::State)->background().color(), stateColour(row(good)));
    EXPECT_EQ(cell(good, BenchTable::Module), QStringLiteral("1.09 \u2192 1.10"));
    EXPECT_EQ(cell(good, BenchTable::Logger), QStringLiteral("26145 V2.05"));
    EXPECT_EQ(cell(good, BenchTable::Progress), QStringLiteral("100%"));
    EXPECT_EQ(cell(good, BenchTable::Result), kSuccess);
    EXPECT_EQ(cell(refused, BenchTable::State), QStringLiteral("\u2718 failed"));
    EXPECT_EQ(table().item(line(refused), BenchTable::State)->background().color(), stateColour(row(refused)));
    EXPECT_TRUE(
        cell(refused, BenchTable::Result).endsWith(QString::fromStdString(failureText(cEX_LOGGER_NOT_READY, refused))))
        << "the plain reason first, the result's text after it";
    EXPECT_EQ(cell(unplugged, BenchTable::Port), QStringLiteral("unplugged"));
    EXPECT_EQ(cell(unplugged, BenchTable::Result), kSuccess);
    EXPECT_EQ(prompts->questions.size(), 2);

    // The failure's reason reads whole below the table without a click; a
    // line a person chooses stays chosen.
    EXPECT_EQ(bench.detailText(), QString::fromStdString(refused) + ": " + cell(refused, BenchTable::Result));
    table().selectRow(line(good));
    EXPECT_EQ(bench.detailText(), QString::fromStdString(good) + ": " + kSuccess);

    const auto results = recordedResults();
    EXPECT_EQ(results.at(good), std::vector<int>{0});
    EXPECT_EQ(results.at(refused), std::vector<int>{cEX_LOGGER_NOT_READY});
    ASSERT_EQ(results.at(unplugged).size(), 2U);
    EXPECT_NE(results.at(unplugged)[0], 0);
    EXPECT_EQ(results.at(unplugged)[1], 0);
}

// Without a logger the bench says what to plug in, and Start all cannot be
// pressed for nothing; the first logger plugged in changes both.
TEST_F(BenchWindow, AnEmptyBenchSaysWhatToPlugInAndStartAllWaitsForALogger)
{
    TfrmBench& bench = openFromMenu();
    auto* startAll = bench.findChild<QPushButton*>("btnStartAll");
    ASSERT_SOON_EQ(bench.statusText(), QString::fromUtf8(kNoLoggerPort));
    EXPECT_FALSE(startAll->isEnabled());
    EXPECT_EQ(startAll->toolTip(), QString::fromUtf8(kNoLoggerPort));

    hub.plugIn("first");
    announce('a');
    ASSERT_SOON_EQ(table().rowCount(), 1);
    ASSERT_SOON(startAll->isEnabled());
    EXPECT_EQ(startAll->toolTip(), QStringLiteral("Start all (Ctrl+Enter)")) << "its key, once it can start";
    EXPECT_EQ(bench.statusText(), QStringLiteral("0 updated"));
}

// A laptop's screen, 1280 or 1366 pixels wide, less the window's frame: a
// port named by a long by-id link shows by its adapter's serial, and no
// column hides behind a sideways scroll bar.
TEST_F(BenchWindow, FitsALaptopsScreenWithAPortOfALongName)
{
    const std::string byId = hub.plugIn("usb-FTDI_FT232R_USB_UART_A10K3QZ1-if00-port0");
    TfrmBench& bench = openFromMenu();
    EXPECT_EQ(cell(byId, BenchTable::Port), QStringLiteral("A10K3QZ1"));
    EXPECT_EQ(table().item(line(byId), BenchTable::Port)->toolTip(), QString::fromStdString(byId));
    for (const int screenWidth : {1280, 1366}) {
        bench.resize(screenWidth - 32, 400);
        ASSERT_SOON_EQ(bench.width(), screenWidth - 32);
        QApplication::processEvents();
        EXPECT_EQ(table().horizontalScrollBar()->maximum(), 0) << screenWidth << " pixels wide";
        EXPECT_GT(table().columnWidth(BenchTable::Result), 100) << "the result has the room that is left";
    }
}

// What a screen reader finds walking the bench and the main window: every
// control by a name and a description; each line's buttons named by their
// port; the status lines read by their words. Qt gives a menu item no
// description: its menu says what each of its items does.
TEST_F(BenchWindow, AScreenReaderFindsEveryControlOfBothWindowsByNameAndDescription)
{
    hub.plugIn("first");
    TfrmBench& bench = openFromMenu();
    const std::set<QAccessible::Role> controls{QAccessible::PushButton, QAccessible::CheckBox, QAccessible::ComboBox,
        QAccessible::EditableText, QAccessible::List, QAccessible::ProgressBar, QAccessible::Table,
        QAccessible::MenuBar, QAccessible::PopupMenu, QAccessible::MenuItem};
    QStringList names;
    for (QWidget* shown : std::initializer_list<QWidget*>{&bench, window.get()}) {
        for (QAccessibleInterface* node : accessibleTree(*shown)) {
            if (controls.count(node->role()) == 0)
                continue;
            const QString name = node->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << "a control of role " << node->role() << " without a name";
            names << name;
            if (node->role() == QAccessible::MenuItem)
                EXPECT_TRUE(node->parent()->text(QAccessible::Description).contains(name))
                    << name.toStdString() << " is not described by its menu";
            else
                EXPECT_FALSE(node->text(QAccessible::Description).isEmpty())
                    << name.toStdString() << " without a description";
        }
    }
    for (const char* wanted : {"Start all", "Cancel all", "Start each logger as soon as it is plugged in",
             "Skip a module that already runs the image's version", "History", "Logger ports", "Comport", "Progress",
             "Update", "File", "Close", "Cancel", "Read info only", "Info v2021-07-01", "Firmware", "File version",
             "Exit", "Bench"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(wanted))) << wanted << " in " << names.join(", ").toStdString();
    // A line's buttons stand in its cell, outside the table's cells that a
    // screen reader walks: each still says which port it is for.
    EXPECT_EQ(table().startButton(0)->accessibleName(), QStringLiteral("Start first"));
    EXPECT_EQ(table().cancelButton(0)->accessibleName(), QStringLiteral("Cancel first"));
    EXPECT_FALSE(table().startButton(0)->accessibleDescription().isEmpty());
    EXPECT_FALSE(table().cancelButton(0)->accessibleDescription().isEmpty());

    const auto said
        = [](QWidget* label) { return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name); };
    ASSERT_SOON_EQ(said(bench.findChild<QLabel*>("lblStatus")), bench.statusText());
    EXPECT_EQ(bench.statusText(), QStringLiteral("0 updated"));
    window->setStatus(QStringLiteral("Start at serial port \"ttyUSB0\""));
    EXPECT_EQ(said(control<QLabel>("StatusBar1Text")), window->statusText());
}

// The bench by keys alone, against two loggers, one of which refuses: the
// arrow keys choose a line, Enter starts it and Delete cancels it,
// Ctrl+Enter is Start all and Ctrl+Delete Cancel all. A screen reader then
// reads the refused line's state and reason from its cells.
TEST_F(BenchWindow, WorksByKeysAloneAndAScreenReaderReadsAFailedLinesStateAndReason)
{
    sim::SimOptions refusing;
    refusing.answers.errorBitCommand = 3;
    const std::string first = hub.plugIn("first", paced());
    const std::string refused = hub.plugIn("refused", refusing);
    TfrmBench& bench = openFromMenu();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bench));
    ASSERT_EQ(line(first), 0);
    QWidget* keys = QApplication::focusWidget();
    ASSERT_EQ(keys, &table()) << "the arrow keys choose a line as soon as the bench opens";
    const auto press = [keys](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(keys, key, modifiers);
    };

    // Two lines: twice down reaches the second however the table began.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(table().chosenLine(), line(refused));
    EXPECT_TRUE(bench.detailText().startsWith(QString::fromStdString(refused)));
    press(Qt::Key_Up);
    EXPECT_EQ(table().chosenLine(), line(first));
    EXPECT_TRUE(bench.detailText().startsWith(QString::fromStdString(first)));

    press(Qt::Key_Return);
    EXPECT_EQ(prompts->questions.size(), 1) << "Enter asks as the line's Start does";
    ASSERT_SOON(going(first));
    EXPECT_FALSE(going(refused)) << "only the chosen line starts";
    ASSERT_SOON(table().cancelButton(line(first))->isEnabled());
    QAccessibleTableInterface* cells = QAccessible::queryAccessibleInterface(&table())->tableInterface();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(
        cells->cellAt(line(first), BenchTable::Actions)->text(QAccessible::Name), QStringLiteral("Cancel with Delete"));
    press(Qt::Key_Delete);
    ASSERT_SOON_WITHIN(ended(first), kRunLimitMs);
    EXPECT_EQ(cell(first, BenchTable::State), QStringLiteral("\u25A0 cancelled"));

    press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier); // the keypad's Enter as well
    EXPECT_EQ(prompts->questions.size(), 2) << "Start all asks once for all";
    ASSERT_SOON(going(first) && row(refused).run);
    ASSERT_SOON_WITHIN(ended(refused), kRunLimitMs);
    ASSERT_SOON(bench.findChild<QPushButton*>("btnCancelAll")->isEnabled());
    press(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_SOON_WITHIN(bench.runsGoing() == 0, kRunLimitMs);
    EXPECT_EQ(cell(first, BenchTable::State), QStringLiteral("\u25A0 cancelled"));
    EXPECT_EQ(recordedResults(),
        (std::map<std::string, std::vector<int>>{
            {first, {cEX_CANCELLED, cEX_CANCELLED}}, {refused, {cEX_LOGGER_NOT_READY}}}));

    // Read aloud: the port and the state's word, without its symbol; the
    // reason as the description.
    const int failed = line(refused);
    EXPECT_EQ(cells->cellAt(failed, BenchTable::State)->text(QAccessible::Name), QStringLiteral("refused: failed"));
    const QString reason = cells->cellAt(failed, BenchTable::State)->text(QAccessible::Description);
    EXPECT_EQ(reason, cell(refused, BenchTable::Result));
    EXPECT_TRUE(reason.endsWith(QString::fromStdString(failureText(cEX_LOGGER_NOT_READY, refused))))
        << reason.toStdString();
    EXPECT_EQ(cells->cellAt(failed, BenchTable::Port)->text(QAccessible::Description), QString::fromStdString(refused));
    EXPECT_EQ(cells->cellAt(failed, BenchTable::Actions)->text(QAccessible::Name), QStringLiteral("Start with Enter"));
    EXPECT_EQ(table().startButton(failed)->toolTip(), QStringLiteral("Start (Enter)"));
    EXPECT_EQ(bench.findChild<QPushButton*>("btnCancelAll")->toolTip(), QStringLiteral("Cancel all (Ctrl+Delete)"));
}

TEST_F(BenchWindow, OneLineStartsAndCancelsAloneAndCancelAllEndsTheRest)
{
    const std::string first = hub.plugIn("first", paced());
    const std::string second = hub.plugIn("second", paced());
    TfrmBench& bench = openFromMenu();
    table().startButton(line(first))->click();
    EXPECT_EQ(prompts->questions.size(), 1);
    ASSERT_SOON(going(first));
    EXPECT_FALSE(going(second));
    EXPECT_FALSE(table().startButton(line(first))->isEnabled());

    bench.btnStartAllClick(); // the first has its run: only the second starts
    EXPECT_EQ(prompts->questions.size(), 2);
    ASSERT_SOON(going(second));
    ASSERT_SOON_WITHIN(transferring(first) && transferring(second), kRunLimitMs);
    EXPECT_TRUE(cell(first, BenchTable::Progress).contains(" B/s  "))
        << cell(first, BenchTable::Progress).toStdString();
    EXPECT_TRUE(cell(first, BenchTable::Progress).endsWith(" left"));

    table().cancelButton(line(first))->click();
    ASSERT_SOON_EQ(cell(first, BenchTable::State), QStringLiteral("\u25A0 ending"));
    EXPECT_FALSE(table().cancelButton(line(first))->isEnabled());
    ASSERT_SOON_WITHIN(ended(first), kRunLimitMs);
    EXPECT_EQ(cell(first, BenchTable::State), QStringLiteral("\u25A0 cancelled"));
    EXPECT_TRUE(going(second)) << "the other line goes on";

    QTest::mouseClick(bench.findChild<QPushButton*>("btnCancelAll"), Qt::LeftButton);
    ASSERT_SOON_WITHIN(bench.runsGoing() == 0, kRunLimitMs);
    EXPECT_EQ(cell(second, BenchTable::State), QStringLiteral("\u25A0 cancelled"));
    EXPECT_TRUE(cell(second, BenchTable::Module).endsWith("incomplete")) << "the module holds part of the image";
    EXPECT_EQ(prompts->questions.size(), 2) << "Cancel asks nothing";
    EXPECT_EQ(recordedResults(),
        (std::map<std::string, std::vector<int>>{{first, {cEX_CANCELLED}}, {second, {cEX_CANCELLED}}}));
}

TEST_F(BenchWindow, ClosingDuringRunsAsksThenCancelsEveryRunAndWaitsForEachToEnd)
{
    const std::string first = hub.plugIn("first", paced());
    const std::string second = hub.plugIn("second", paced());
    QPointer<TfrmBench> bench = &openFromMenu();
    bench->btnStartAllClick();
    ASSERT_SOON_WITHIN(transferring(first) && transferring(second), kRunLimitMs);
    CloseCount mainCloses;
    window->installEventFilter(&mainCloses);

    // Closing the main window asks the bench's question first; No leaves all as it is.
    prompts->answer = false;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(prompts->questions.back(), QString::fromUtf8(kBenchCloseQuestion));
    EXPECT_TRUE(bench->isVisible());
    EXPECT_EQ(bench->runsGoing(), 2U);

    prompts->answer = true;
    EXPECT_FALSE(bench->close()) << "the bench stays until its runs have ended";
    EXPECT_TRUE(bench->isEnding());
    ASSERT_SOON_EQ(cell(first, BenchTable::State), QStringLiteral("\u25A0 ending"));
    EXPECT_FALSE(table().startButton(line(first))->isEnabled());
    EXPECT_FALSE(bench->findChild<QPushButton*>("btnStartAll")->isEnabled());
    EXPECT_EQ(bench->statusText(), QString::fromStdString("Waiting for the runs to end: " + first + ", " + second));
    const int questions = static_cast<int>(prompts->questions.size());
    EXPECT_FALSE(bench->close()) << "asked once";
    EXPECT_EQ(prompts->questions.size(), questions);

    ASSERT_SOON_WITHIN(bench.isNull(), kRunLimitMs);
    EXPECT_TRUE(window->isVisible()) << "closing the bench leaves the main window";
    EXPECT_EQ(mainCloses.closes, 1);
    EXPECT_EQ(recordedResults(),
        (std::map<std::string, std::vector<int>>{{first, {cEX_CANCELLED}}, {second, {cEX_CANCELLED}}}));
}

TEST_F(BenchWindow, ClosingTheMainWindowDuringRunsClosesItOnceTheBenchHasEnded)
{
    const std::string port = hub.plugIn("only", paced());
    QPointer<TfrmBench> bench = &openFromMenu();
    bench->btnStartAllClick();
    ASSERT_SOON_WITHIN(transferring(port), kRunLimitMs);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(bench->isEnding());
    ASSERT_SOON_WITHIN(bench.isNull(), kRunLimitMs);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(recordedResults(), (std::map<std::string, std::vector<int>>{{port, {cEX_CANCELLED}}}));
}

TEST_F(BenchWindow, APortHeldByTheMainWindowOrElsewhereSaysWhyAndTheOtherLinesGoOn)
{
    const std::string mainWindows = hub.plugIn("main", paced());
    const std::string heldElsewhere = hub.plugIn("held");
    const std::string free = hub.plugIn("free");
    TfrmBench& bench = openFromMenu();
    control<QComboBox>("cbxPort")->setEditText(QString::fromStdString(mainWindows));
    QTest::mouseClick(control<QPushButton>("btnProg"), Qt::LeftButton);
    ASSERT_TRUE(window->jobRunning());
    ASSERT_SOON(window->statusText().startsWith("Start at serial port")); // its station holds the port
    const PortHandle held = openComPort(heldElsewhere, 9600);
    ASSERT_NE(held, kInvalidPort);

    bench.btnStartAllClick();
    EXPECT_EQ(prompts->questions.size(), 2) << "the main window's Update, then Start all";
    ASSERT_SOON_EQ(cell(mainWindows, BenchTable::State), QStringLiteral("! not started"));
    EXPECT_EQ(cell(mainWindows, BenchTable::Result), QString::fromUtf8(kPortInMainWindow));
    ASSERT_SOON_WITHIN(ended(heldElsewhere) && ended(free), kRunLimitMs);
    closeComPort(held);

    EXPECT_EQ(cell(heldElsewhere, BenchTable::State), QStringLiteral("\u2718 failed"));
    EXPECT_TRUE(cell(heldElsewhere, BenchTable::Result).contains(" is in use by "))
        << cell(heldElsewhere, BenchTable::Result).toStdString();
    EXPECT_EQ(cell(free, BenchTable::Result), kSuccess);
    EXPECT_TRUE(window->jobRunning()) << "the main window's run goes on";
}

TEST_F(BenchWindow, ConfirmedItStartsEveryPortAtOnceAndEveryLoggerPluggedInLater)
{
    const std::string first = hub.plugIn("first");
    const std::string second = hub.plugIn("second");
    createProgram(true);
    window->showBench();
    QPointer<TfrmBench> bench = window->bench();
    ASSERT_FALSE(bench.isNull());
    EXPECT_TRUE(bench->isVisible());
    EXPECT_FALSE(window->isVisible()) << "the bench is the program's window";
    ASSERT_SOON_EQ(bench->runsGoing(), 2U);
    EXPECT_TRUE(bench->findChild<QCheckBox*>("chkStartOnPlug")->isChecked());

    const std::string later = hub.plugIn("later");
    announce('a');
    ASSERT_SOON_WITHIN(line(later) >= 0 && going(later), kRunLimitMs);
    ASSERT_SOON_WITHIN(bench->runsGoing() == 0, kRunLimitMs);
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(bench->statusText(), QStringLiteral("3 updated"));
    EXPECT_EQ(recordedResults(), (std::map<std::string, std::vector<int>>{{first, {0}}, {second, {0}}, {later, {0}}}));

    // The bench is the program's only window: closing it ends the event loop.
    QTimer hung;
    hung.setSingleShot(true);
    QObject::connect(&hung, &QTimer::timeout, [] { QApplication::exit(1); });
    hung.start(kRunLimitMs);
    QTimer::singleShot(0, bench.data(), &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
}

// With the switch on, a module that already runs the image is left as it
// is; one that runs an older version is programmed as always. Both records
// name this bench.
TEST_F(BenchWindow, TheSkipSwitchLeavesAModuleThatAlreadyRunsTheImageAsItIs)
{
    sim::SimOptions upToDate;
    upToDate.identity.firmwareVersion = 0x010A;
    const std::string current = hub.plugIn("current", upToDate);
    const std::string older = hub.plugIn("older");
    TfrmBench& bench = openFromMenu();
    bench.findChild<QCheckBox*>("chkSkipCurrent")->click();
    bench.btnStartAllClick();
    ASSERT_SOON_WITHIN(ended(current) && ended(older), kRunLimitMs);

    EXPECT_EQ(cell(current, BenchTable::Result), QStringLiteral("WLAN ZEL5x0R2 V1.10 already up to date."));
    EXPECT_EQ(cell(current, BenchTable::State), QStringLiteral("\u2714 done"));
    EXPECT_EQ(cell(older, BenchTable::Module), QStringLiteral("1.09 \u2192 1.10"));
    EXPECT_EQ(cell(older, BenchTable::Result), kSuccess);
    EXPECT_EQ(recordedResults(), (std::map<std::string, std::vector<int>>{{current, {0}}, {older, {0}}}));
    const auto records = history.list();
    ASSERT_TRUE(records);
    for (const RunRecord& record : *records)
        EXPECT_EQ(record.bench, hostBenchName()) << record.port;
}

TEST_F(BenchWindow, AHistoryThatCannotBeWrittenIsShownAndTheUpdateGoesOn)
{
    const std::string port = hub.plugIn("only");
    // A folder that is a file: the history can never be made there.
    const std::filesystem::path notAFolder = folder.filePath(QStringLiteral("file")).toStdString();
    std::ofstream(notAFolder) << "no folder\n";
    historyFile = notAFolder / "history.db";
    createProgram(true);
    window->showBench();
    TfrmBench& bench = *window->bench();
    ASSERT_SOON_WITHIN(line(port) >= 0 && ended(port), kRunLimitMs);
    EXPECT_EQ(cell(port, BenchTable::Result), kSuccess);
    EXPECT_TRUE(bench.warningText().contains(QString::fromStdString(notAFolder.string())))
        << bench.warningText().toStdString();
    EXPECT_TRUE(bench.findChild<QLabel*>("lblWarning")->isVisibleTo(&bench));
}

// A run's record that a full disk lost: the bench's status line says so after
// the runs' tally, its tooltip the whole warning, and the update goes on.
TEST_F(BenchWindow, ARecordAFullDiskLostIsToldInTheStatusLine)
{
    const test::SmallDisk disk(folder.filePath(QStringLiteral("disk")).toStdString());
    if (disk.whyNot())
        GTEST_SKIP() << *disk.whyNot();
    historyFile = test::fullHistory(disk);
    const std::string port = hub.plugIn("only");
    createProgram(true);
    window->showBench();
    TfrmBench& bench = *window->bench();
    ASSERT_SOON_WITHIN(line(port) >= 0 && ended(port), kRunLimitMs);
    EXPECT_EQ(cell(port, BenchTable::Result), kSuccess);
    EXPECT_TRUE(bench.statusText().endsWith(QStringLiteral("  ") + QString::fromUtf8(kRecordLostBrief)))
        << bench.statusText().toStdString();
    EXPECT_EQ(bench.findChild<QLabel*>("lblStatus")->toolTip().toStdString(), recordLostWarning(historyFile).warning);
}

TEST_F(BenchWindow, TheMenuOpensOneBenchAndItsHistoryButtonShowsTheRecords)
{
    TfrmBench& bench = openFromMenu();
    control<QAction>("menBench")->trigger();
    EXPECT_EQ(&bench, window->bench()) << "one bench at a time";
    EXPECT_EQ(bench.windowTitle(), QStringLiteral("ZEL WiFi-520R2 Firmware Update - Bench"));

    auto* historyWindow = window->findChild<TfrmHistory*>();
    int shown = 0;
    historyWindow->setModalRunner([&shown](QDialog&) { return ++shown; });
    bench.findChild<QPushButton*>("btnHistory")->click();
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace zel::test
