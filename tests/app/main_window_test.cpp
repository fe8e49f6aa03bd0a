// The main window: start-up in both modes, the designed controls, the idle and
// running states, the questions, closing during a job, the docked report
// window, the File button and the Info menu, the port list refresh.

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "app/design_scale.h"
#include "app/info_dialog.h"
#include "catalogue/embedded_image.h"
#include "link/failure_codes.h"
#include "app/init_forms.h"
#include "tests/app/app_fixture.h"
#include "tests/app/wait_until.h"
#include "tests/support/fast_clock.h"

namespace zel::test {
namespace {

const QString kTitle = QStringLiteral("ZEL WiFi-520R2 Firmware Update");
const QString kSaveQuestion
    = QStringLiteral("Do you save your measurements ?\r\nDo you really continue without saving ?");
const QString kClearsQuestion = QStringLiteral("This update clears all measurements!\r\nDo you really continue ?");

const char* const kGoodHeader = "bootloader=3\nbootloader version=0\nclass=26153\nversionH=1\nversionL=5\n"
                                "platform=18\nprint=31\ndate=01.07.2021 11:50:27\n";
// The blank after 26153 makes the class unreadable. The expected error quotes that value with its
// blank and does not mention the date, which is empty here.
const char* const kBadHeader = "bootloader=3\nbootloader version=0\nclass=26153 \nversionH=1\nversionL=5\n"
                               "platform=18\nprint=31\ndate=\n";

using MainWindow = AppTest;

// One start of the program, given by the mode value and the arguments, and the state the window
// must come up with.
struct StartCase {
    const char* name;
    // Left empty, it gives the normal mode, as do 1234 and the text "intern"; the number 9869
    // gives the internal mode.
    QVariant intern;
    QStringList arguments;
    // 0 in the normal mode, 1 in the internal mode, 2 in the internal mode with firmware files
    // switched on by f:+.
    int serviceLevel;
    bool checkClass;
    bool clearsMeasurements;
    bool internalControls; // "Read info only" and the report window
    bool fileControls; // File button and "File version"
};

TEST_F(MainWindow, StartUpReadsTheModeAndTheOptions)
{
    // The options are matched without regard to case but as whole words: CC:- switches the class
    // check off and cc:-x does not. Where f: is given twice the first one decides, so f:- then f:+
    // leaves the level at 1. cc: and f: have an effect in the internal mode alone, mf: in the
    // normal mode too.
    const StartCase cases[] = {
        {"normal", {}, {}, 0, true, false, false, false},
        {"normal ignores cc: and f:", {}, {"cc:-", "f:+"}, 0, true, false, false, false},
        {"normal honours mf:", {}, {"mf:+"}, 0, true, true, false, false},
        {"another number is normal", 1234, {"f:+"}, 0, true, false, false, false},
        {"a text is normal", QStringLiteral("intern"), {"f:+"}, 0, true, false, false, false},
        {"internal", 9869, {}, 1, true, false, true, false},
        {"internal cc:-", 9869, {"CC:-"}, 1, false, false, true, false},
        {"internal cc:+", 9869, {"cc:+"}, 1, true, false, true, false},
        {"internal cc:-x", 9869, {"cc:-x"}, 1, true, false, true, false},
        {"internal f:+", 9869, {"f:+"}, 2, true, false, true, true},
        {"internal f:- then f:+", 9869, {"f:-", "f:+"}, 1, true, false, true, false},
        {"internal mf:-", 9869, {"mf:-"}, 1, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInternValue(c.intern);
        createWindows(c.arguments);
        // A Qt child widget counts as visible while its window is shown, so the visibility checks
        // below need the window on screen.
        showAndIdle();
        EXPECT_EQ(window->serviceLevel(), c.serviceLevel);
        EXPECT_EQ(window->checkClass(), c.checkClass);
        EXPECT_EQ(window->clearsMeasurements(), c.clearsMeasurements);
        EXPECT_EQ(window->statusText(), c.clearsMeasurements ? "F" : "");
        EXPECT_EQ(control<QCheckBox>("chkReadInfoOnly")->isVisible(), c.internalControls);
        EXPECT_FALSE(control<QCheckBox>("chkReadInfoOnly")->isChecked());
        EXPECT_EQ(protocol().isVisible(), c.internalControls);
        EXPECT_EQ(control<QPushButton>("btnFile")->isVisible(), c.fileControls);
        EXPECT_EQ(control<QAction>("menInfoFile")->isVisible(), c.fileControls);
        EXPECT_TRUE(idleState());
        EXPECT_EQ(window->windowTitle(), kTitle);
        EXPECT_EQ(control<QMenu>("menInfo")->title(), "Info v2021-07-01");
        window.reset();
    }
}

struct PlaceCase {
    const char* name;
    // In design units, as left, top, width and height; DesignScale turns it into the pixels
    // expected on screen.
    QRect designed;
};

TEST_F(MainWindow, ControlsSitWhereTheyWereDesigned)
{
    createWindows();
    showAndIdle();
    const DesignScale scale(*window, 120);
    // btnClose and btnCancel are expected at the same place. The window is in the normal mode, so
    // the File button is hidden and btnProg has its full width of 139.
    const PlaceCase cases[] = {
        {"Bevel1", {0, 0, 444, 10}},
        {"cbxPort", {96, 14, 329, 25}},
        {"ProgressBar1", {16, 57, 409, 33}},
        {"btnProg", {50, 107, 139, 41}}, // as wide as Close when File is hidden
        {"btnClose", {250, 107, 139, 41}},
        {"btnCancel", {250, 107, 139, 41}},
        {"chkReadInfoOnly", {32, 168, 145, 17}},
    };
    for (const auto& c : cases) {
        const QRect d = c.designed;
        EXPECT_EQ(control<QWidget>(c.name)->geometry(), scale.rect(d.x(), d.y(), d.width(), d.height())) << c.name;
    }
    EXPECT_EQ(control<QLabel>("Label1")->pos(), QPoint(scale(16), scale(18)));
    EXPECT_EQ(control<QLabel>("Label1")->text(), "Comport:");
    EXPECT_EQ(control<QWidget>("Panel1")->size(), QSize(scale(444), scale(201)));
    EXPECT_EQ(window->width(), scale(444));
    EXPECT_EQ(control<QStatusBar>("StatusBar1")->height(), scale(19));
    // The window is the menu, the panel and the status line, and not resizable.
    EXPECT_EQ(window->height(),
        control<QWidget>("MainMenu1")->height() + control<QWidget>("Panel1")->height()
            + control<QStatusBar>("StatusBar1")->height());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->maximum(), 100);
    EXPECT_TRUE(control<QComboBox>("cbxPort")->isEditable());

    // "History" (the update records) stands beside the designed entries.
    const QStringList menu{"Firmware", "History", "File version", "", "Exit"};
    QStringList texts;
    // actions() also returns hidden entries, so "File version" is expected although the normal
    // mode hides it.
    for (const QAction* action : control<QMenu>("menInfo")->actions())
        texts.push_back(action->text());
    EXPECT_EQ(texts, menu);
}

TEST_F(MainWindow, WithFirmwareFilesUpdateAndFileShareTheWidthOfClose)
{
    setInternValue(9869);
    createWindows({"f:+"});
    const auto* update = control<QPushButton>("btnProg");
    const auto* file = control<QPushButton>("btnFile");
    // Whole-number division: a Close button 139 pixels wide makes Update and File 69 pixels each,
    // with 8 pixels between them.
    const int half = control<QPushButton>("btnClose")->width() / 2;
    EXPECT_EQ(update->width(), half);
    EXPECT_EQ(file->width(), half);
    EXPECT_EQ(file->x(), update->x() + update->width() + 8);
    EXPECT_EQ(file->y(), update->y());
}

TEST_F(MainWindow, UpdateAsksInNormalModeThenStartsAWorker)
{
    createWindows();
    showAndIdle();
    control<QComboBox>("cbxPort")->setEditText("/dev/ttyUSB3");
    QTest::mouseClick(control<QPushButton>("btnProg"), Qt::LeftButton);
    waitForStart();

    EXPECT_EQ(prompts->questions, QStringList{kSaveQuestion});
    ASSERT_EQ(jobs.size(), 1U);
    const UpdateRequest& request = jobs[0].request;
    EXPECT_EQ(request.port.name, "/dev/ttyUSB3");
    EXPECT_TRUE(request.checkClass);
    EXPECT_FALSE(request.readInfoOnly);
    EXPECT_FALSE(request.fileHeader) << "the embedded images are the candidates";
    EXPECT_EQ(request.images.size(), embeddedImages().size());
    EXPECT_EQ(request.clock, &clock);
    EXPECT_FALSE(jobs[0].cancelled);
    EXPECT_TRUE(runningState());
    EXPECT_EQ(window->windowIconText(), kTitle);
    EXPECT_EQ(reportTexts(), QStringList{"Start at serial port \"/dev/ttyUSB3\""});
    EXPECT_EQ(window->statusText(), "Start at serial port \"/dev/ttyUSB3\"");
    EXPECT_EQ(control<QWidget>("StatusBar1")->toolTip(), window->statusText());
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 0);
    // -1 stands for no image chosen; a run from the embedded images starts that way.
    EXPECT_EQ(window->selectedImage(), -1);
    // "Firmware" and "Exit" stay usable, and so does "Read info only".
    EXPECT_TRUE(control<QAction>("menInfoFirmware")->isEnabled());
    EXPECT_TRUE(control<QAction>("menFileExit")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("chkReadInfoOnly")->isEnabled());

    // Cancel only asks the run to stop; its end event ends the run.
    QTest::mouseClick(control<QPushButton>("btnCancel"), Qt::LeftButton);
    waitForCancel();
    EXPECT_TRUE(jobs[0].cancelled);
    EXPECT_TRUE(runningState());
    post({{cEV_FAILED, 20, {}}});
    EXPECT_TRUE(idleState());
}

// Beside the designed texts, the bar says how the transfer goes and how long
// the module's restart still takes; the status line keeps the "Update ..."
// line, the taskbar its percent.
TEST_F(MainWindow, TheBarShowsTheTransfersRateAndTimeLeftThenTheRestartsCountdown)
{
    createWindows();
    showAndIdle();
    window->btnProgClick();
    waitForStart();
    const EventImage image{embeddedImages()[0].header, 484241, "ab"};
    post({{cEV_UPDATE, 0, {}, image}, {cEV_PROGRAMMING, 0, {}}});
    const QString update = window->statusText();
    EXPECT_TRUE(update.startsWith("Update WLAN ZEL5x0R2 V1.10")) << update.toStdString();
    // Time must pass between the start of programming and the first progress event, or there would
    // be nothing to divide by. The expected rate counts 33 as a full third: 484241 / 3 / 10 gives
    // 16141 bytes per second, where 33 hundredths would give 15979. At that rate the remaining two
    // thirds take 20 s.
    clock.sleepMs(10000);
    post({{cEV_PROGRESS, 33, {}}});
    // A third of 484241 bytes in 10 s, two thirds still to go.
    EXPECT_EQ(window->progressText(), "33%  16141 B/s  0:20 left");
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->toolTip(), window->progressText());
    EXPECT_EQ(window->windowIconText(), "33%");
    EXPECT_EQ(window->statusText(), update);

    // The settle event changes the bar's text but not its value, which stays at the 99 of the last
    // progress event.
    post({{cEV_PROGRESS, 99, {}}, {cEV_SETTLE, 25, {}}});
    EXPECT_EQ(window->progressText(), "restarting 25 s");
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->value(), 99);
    EXPECT_EQ(window->statusText(), update);

    post({{cEV_DONE, 0, {}, image}});
    EXPECT_EQ(window->progressText(), "") << "an ended run's bar says nothing beside its designed display";
    EXPECT_TRUE(idleState());
}

class MainCountdown : public AppTest {
protected:
    FastClock fastTicks{10}; // ten seconds of the countdown in one
};

// The restart counts down without an event: the window's station sends the
// run's value anew every second.
TEST_F(MainCountdown, MovesBetweenEvents)
{
    // The second clock drives the countdown, so its 25 s pass in about 2.5 s of waiting.
    createWindows({}, &fastTicks);
    showAndIdle();
    window->btnProgClick();
    waitForStart();
    post({{cEV_UPDATE, 0, {}, EventImage{embeddedImages()[0].header}}, {cEV_PROGRAMMING, 0, {}}, {cEV_SETTLE, 25, {}}});
    const QString update = window->statusText();
    // Checks a prefix since the countdown may already have moved on: "restarting 2" accepts 25
    // down to 20.
    ASSERT_SOON(window->progressText().startsWith("restarting 2"));
    // Reaching 0 does not end the run; the window stays in its running state until an end event
    // comes.
    ASSERT_SOON_EQ(window->progressText(), QStringLiteral("restarting 0 s"));
    EXPECT_EQ(window->statusText(), update);
    EXPECT_TRUE(runningState());
}

TEST_F(MainWindow, AnsweringNoStartsNothing)
{
    // mf:+ changes the question and puts "F" on the status line; a refused start leaves that "F"
    // in place.
    createWindows({"mf:+"});
    prompts->answer = false;
    window->btnProgClick();
    EXPECT_EQ(prompts->questions, QStringList{kClearsQuestion});
    EXPECT_EQ(jobs.size(), 0U);
    EXPECT_TRUE(idleState());
    EXPECT_EQ(window->statusText(), "F");
}

struct QuestionCase {
    const char* name;
    QVariant intern;
    QStringList arguments;
    QStringList questions;
};

TEST_F(MainWindow, WhichQuestionUpdateAsks)
{
    // mf:+ asks about clearing in both modes and takes the place of the save question. Without it
    // the normal mode asks about saving and the internal mode asks nothing.
    const QuestionCase cases[] = {
        {"normal", {}, {}, {kSaveQuestion}},
        {"normal, clears measurements", {}, {"mf:+"}, {kClearsQuestion}},
        {"internal", 9869, {}, {}},
        {"internal with files", 9869, {"f:+"}, {}},
        {"internal, clears measurements", 9869, {"mf:+"}, {kClearsQuestion}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInternValue(c.intern);
        // Questions and jobs pile up over the cases: the questions are emptied here, the jobs are
        // counted from the number before.
        prompts->questions.clear();
        const std::size_t before = jobs.size();
        createWindows(c.arguments);
        window->btnProgClick();
        waitForStart();
        EXPECT_EQ(prompts->questions, c.questions);
        EXPECT_EQ(jobs.size(), before + 1);
        window.reset();
    }
}

TEST_F(MainWindow, ReadInfoOnlyIsTakenAtEachStart)
{
    setInternValue(9869);
    createWindows();
    auto* infoOnly = control<QCheckBox>("chkReadInfoOnly");
    infoOnly->setChecked(true);
    window->btnProgClick();
    waitForStart();
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_TRUE(jobs[0].request.readInfoOnly);
    infoOnly->setChecked(false); // during the run: only the next start sees it
    EXPECT_TRUE(jobs[0].request.readInfoOnly);
    // Ends the first run with the code for info only, so that a second can be started; the new
    // request then takes the box as it stands now.
    post({{cEV_FAILED, cEX_INFO_ONLY, {}}});
    window->btnProgClick();
    waitForStart();
    ASSERT_EQ(jobs.size(), 2U);
    EXPECT_FALSE(jobs[1].request.readInfoOnly);
}

TEST_F(MainWindow, ClassCheckOfTheInternalModeGoesWithEachRequest)
{
    setInternValue(9869);
    createWindows({"cc:-"});
    window->btnProgClick();
    waitForStart();
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_FALSE(jobs[0].request.checkClass);
}

TEST_F(MainWindow, ClosingDuringAJobAsksFirst)
{
    createWindows();
    showAndIdle();
    window->btnProgClick();
    waitForStart();
    // Drops the question asked at the start, leaving the one about closing to be compared.
    prompts->questions.clear();

    prompts->answer = false;
    // A refused close comes back as false from close(), and neither the window nor the run
    // changes.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(prompts->questions, QStringList{kCloseQuestion});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(runningState());

    prompts->answer = true;
    // Exit closes the window here although the run has had no end event, because the answer is now
    // yes.
    control<QAction>("menFileExit")->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ClosingWhileIdleAsksNothing)
{
    createWindows();
    showAndIdle();
    prompts->questions.clear();
    QTest::mouseClick(control<QPushButton>("btnClose"), Qt::LeftButton);
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ReportWindowSnapsBackBelowTheMainWindow)
{
    setInternValue(9869);
    createWindows();
    showAndIdle();
    // Docked means that the report window starts in the first pixel row under the main window's
    // frame. QRect::bottom() is top + height - 1 and would be one pixel short, hence the sum.
    const auto docked = [this] {
        const QRect main = window->frameGeometry();
        return protocol().frameGeometry().topLeft() == QPoint(main.left(), main.top() + main.height());
    };
    ASSERT_SOON(protocol().isVisible() && docked());
    const int width = protocol().width();

    protocol().move(600, 500);
    // Waits until the move has been seen. Without this the wait for docking below could succeed on
    // the old position and prove nothing.
    ASSERT_SOON(!docked());
    window->move(window->x() + 37, window->y() + 21);
    ASSERT_SOON(docked());
    EXPECT_EQ(protocol().width(), width);
}

// zel-update --station in the internal mode: the bench is the program's only
// window, and no report window stands empty beside it.
TEST_F(MainWindow, TheBenchAloneShowsNoReportWindow)
{
    setInternValue(9869);
    benchPorts = {"/dev/ttyUSB7"};
    createWindows({"--station"});
    window->showBench();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->bench()));
    // That a window does not appear can be shown only after it had its chance: once this flag is
    // true, a report window opened at the first idle moment would be visible.
    bool idlePassed = false;
    QTimer::singleShot(0, [&idlePassed] { idlePassed = true; }); // queued after the window's first idle moment
    ASSERT_SOON(idlePassed);
    EXPECT_EQ(window->serviceLevel(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(protocol().isVisible());
}

// Runs in the internal mode with f:+, where firmware files may be used. The overview dialog is not
// put on screen: its runner notes where the dialog would stand and which image is selected, then
// returns.
class FileRuns : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        setInternValue(9869);
        createWindows({"f:+"});
        auto* overview = window->findChild<TfrmInfo*>();
        overview->setModalRunner([this](QDialog& dialog) {
            overviewPlaces.push_back(dialog.frameGeometry());
            // Holds the window's selected image at the moment the overview opens, not a row of the
            // list.
            overviewFirstRows.push_back(window->selectedImage());
            return 1;
        });
    }

    QString headerFile(const char* text)
    {
        const QString path = folder.filePath(QStringLiteral("header.txt"));
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the path is used. Each call overwrites the same header.txt.
        std::ofstream(QFile::encodeName(path).toStdString()) << text;
        return path;
    }

    QTemporaryDir folder;
    std::vector<QRect> overviewPlaces;
    std::vector<int> overviewFirstRows;
};

TEST_F(FileRuns, ReadableHeaderStartsAJobWithTheFileAsItsImage)
{
    prompts->file = headerFile(kGoodHeader);
    control<QComboBox>("cbxPort")->setEditText("/dev/ttyUSB1");
    QTest::mouseClick(control<QPushButton>("btnFile"), Qt::LeftButton);
    waitForStart();
    EXPECT_TRUE(prompts->questions.isEmpty());
    ASSERT_EQ(jobs.size(), 1U);
    const UpdateRequest& request = jobs[0].request;
    EXPECT_EQ(request.port.name, "/dev/ttyUSB1");
    // Index 0 is the slot of the file's header; the embedded images come after it.
    EXPECT_EQ(window->selectedImage(), 0);
    ASSERT_TRUE(request.fileHeader) << "the file's header is the only candidate";
    EXPECT_EQ(request.fileHeader->zel_verL, 5);
    EXPECT_EQ(request.fileHeader->zel_bl, 3);
    EXPECT_TRUE(runningState());
}

TEST_F(FileRuns, UnreadableHeaderStartsNoJobAndSaysWhy)
{
    // This first run leaves a report and a message behind; the message is hidden again so that the
    // checks below see the new one, and the report list must be empty afterwards.
    window->btnProgClick(); // a run before, with its report
    waitForStart();
    post({{cEV_FAILED, 41, {}}});
    message().hide();

    prompts->file = headerFile(kBadHeader);
    window->btnFileClick();
    settle();
    EXPECT_EQ(jobs.size(), 1U) << "only the earlier run";
    EXPECT_EQ(window->selectedImage(), -1);
    EXPECT_EQ(window->statusText(), "'26153 ' is not a valid integer value");
    EXPECT_TRUE(message().isVisible());
    EXPECT_EQ(message().text(), "'26153 ' is not a valid integer value");
    EXPECT_TRUE(reportTexts().isEmpty());
    EXPECT_TRUE(idleState());

    message().hide();
    // A missing file is a failure for the File button, with a message. The "File version" entry
    // treats it differently and stays silent.
    prompts->file = folder.filePath(QStringLiteral("missing.txt"));
    window->btnFileClick();
    settle();
    EXPECT_EQ(jobs.size(), 1U);
    EXPECT_TRUE(window->statusText().startsWith("cannot open ")) << window->statusText().toStdString();
    EXPECT_TRUE(message().isVisible());
}

TEST_F(FileRuns, CancelledFileDialogDoesNothing)
{
    // An empty file name stands for a cancelled file dialog; neither the File button nor "File
    // version" goes on from there.
    prompts->file.clear();
    window->btnFileClick();
    window->menInfoFileClick();
    EXPECT_EQ(jobs.size(), 0U);
    EXPECT_TRUE(overviewPlaces.empty());
    EXPECT_TRUE(idleState());
}

TEST_F(FileRuns, FirmwareOverviewOpensOverTheMainWindow)
{
    showAndIdle();
    control<QAction>("menInfoFirmware")->trigger();
    ASSERT_EQ(overviewPlaces.size(), 1U);
    const QRect main = window->frameGeometry();
    EXPECT_EQ(overviewPlaces[0].topLeft(), main.topLeft());
    EXPECT_EQ(overviewPlaces[0].height(), main.height());
}

TEST_F(FileRuns, FileVersionShowsTheHeaderInTheOverview)
{
    prompts->file = headerFile(kGoodHeader);
    control<QAction>("menInfoFile")->trigger();
    // The header must already be selected when the overview opens, not just afterwards.
    EXPECT_EQ(overviewFirstRows, std::vector<int>{0});
    EXPECT_EQ(window->selectedImage(), 0);
    EXPECT_EQ(window->imageStore().getImageHeader(0).zel_verL, 5);
    EXPECT_EQ(jobs.size(), 0U);
}

TEST_F(FileRuns, FileVersionWithABadHeaderShowsTheErrorAndNoOverview)
{
    prompts->file = headerFile(kGoodHeader);
    // A good header is read first, so that the bad one has something to lose: a failed read must
    // not replace or clear the slot.
    window->menInfoFileClick();
    overviewPlaces.clear();
    prompts->file = headerFile(kBadHeader);
    window->menInfoFileClick();
    EXPECT_EQ(prompts->errors, QStringList{"'26153 ' is not a valid integer value"});
    EXPECT_TRUE(overviewPlaces.empty());
    EXPECT_EQ(window->selectedImage(), 0) << "the header read before stays";
    EXPECT_EQ(window->imageStore().getImageHeader(0).zel_verL, 5);

    prompts->errors.clear();
    prompts->file = folder.filePath(QStringLiteral("missing.txt"));
    window->menInfoFileClick();
    EXPECT_TRUE(prompts->errors.isEmpty()) << "a file that is not there is no error";
    EXPECT_TRUE(overviewPlaces.empty());
}

// A sysfs tree in miniature with the logger's USB serial ports.
class PortRefresh : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Has to be set before createWindows, since the port list is read as the window is
        // created.
        sysfsRoot = std::filesystem::path(folder.path().toStdString());
        std::filesystem::create_directories(sysfsRoot / "class" / "tty");
    }

    void addLoggerPort(const std::string& name)
    {
        const auto device = sysfsRoot / "class" / "tty" / name / "device";
        std::filesystem::create_directories(device);
        // The link's target is not created and need not exist. Its four steps up lead from the
        // device directory through the port's name, tty and class to sysfsRoot, and its last part,
        // ftdi_sio, names the driver.
        std::filesystem::create_directory_symlink("../../../../bus/usb-serial/drivers/ftdi_sio", device / "driver");
    }

    QStringList items() const
    {
        QStringList result;
        auto* box = control<QComboBox>("cbxPort");
        for (int i = 0; i < box->count(); ++i)
            result.push_back(box->itemText(i));
        return result;
    }

    QTemporaryDir folder;
    const PortChangeEvent arrival{PortChangeEvent::Kind::Arrival, PortChangeEvent::DeviceType::SerialPort};
};

TEST_F(PortRefresh, StartSelectsTheFirstLoggerPort)
{
    addLoggerPort("ttyUSB4");
    createWindows();
    EXPECT_EQ(items(), QStringList{"/dev/ttyUSB4"});
    EXPECT_EQ(control<QComboBox>("cbxPort")->currentText(), "/dev/ttyUSB4");
}

TEST_F(PortRefresh, WithoutPortsTheFieldIsEmpty)
{
    createWindows();
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(control<QComboBox>("cbxPort")->currentText(), "");
}

// As the bench does, the port field says that no logger port is found, where
// its text would stand and in its tooltip; its text and the status line stay
// as designed.
TEST_F(PortRefresh, WithoutPortsTheFieldSaysHowToGetOne)
{
    const QString hint = QString::fromUtf8(kNoLoggerPort);
    auto placeholder = [this] { return control<QComboBox>("cbxPort")->lineEdit()->placeholderText(); };
    createWindows();
    EXPECT_EQ(placeholder(), hint);
    EXPECT_EQ(control<QComboBox>("cbxPort")->toolTip(), hint);
    EXPECT_EQ(window->statusText(), "");

    addLoggerPort("ttyUSB0");
    window->onDeviceChange(arrival);
    // Once a port is listed, both hints must go, or the field would go on asking for a logger that
    // is there.
    EXPECT_EQ(placeholder(), "");
    EXPECT_EQ(control<QComboBox>("cbxPort")->toolTip(), "");

    // remove_all deletes the driver link itself without following it. The directory is gone before
    // the event is sent, as the list is rebuilt from the tree.
    std::filesystem::remove_all(sysfsRoot / "class" / "tty" / "ttyUSB0");
    window->onDeviceChange({PortChangeEvent::Kind::Removal, PortChangeEvent::DeviceType::SerialPort});
    EXPECT_EQ(placeholder(), hint) << "the list emptied";
    EXPECT_EQ(control<QComboBox>("cbxPort")->toolTip(), hint);
}

TEST_F(PortRefresh, ArrivalRebuildsTheListKeepsTheTextAndOpensTheList)
{
    createWindows();
    showAndIdle();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* box = control<QComboBox>("cbxPort");
    box->setEditText("typed");

    addLoggerPort("ttyUSB0");
    // The port is already in the tree, so the list stays empty only if both events are ignored:
    // the first has the wrong kind, the second the wrong type of device.
    window->onDeviceChange({PortChangeEvent::Kind::Other, PortChangeEvent::DeviceType::SerialPort});
    window->onDeviceChange({PortChangeEvent::Kind::Arrival, PortChangeEvent::DeviceType::Other});
    EXPECT_TRUE(items().isEmpty()) << "not a serial port coming or going";
    EXPECT_FALSE(box->view()->isVisible());

    window->onDeviceChange(arrival);
    EXPECT_EQ(items(), QStringList{"/dev/ttyUSB0"});
    EXPECT_EQ(box->currentText(), "typed");
    // -1 because "typed" is not one of the listed ports; the rebuilt list must not select its
    // first entry over what the user has entered, unlike at start-up.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_TRUE(box->view()->isVisible());
    box->hidePopup();
}

TEST_F(PortRefresh, DuringAJobTheListIsRebuiltButNotOpened)
{
    createWindows();
    showAndIdle();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->btnProgClick();
    waitForStart();

    addLoggerPort("ttyUSB2");
    window->onDeviceChange(arrival);
    EXPECT_EQ(items(), QStringList{"/dev/ttyUSB2"});
    // The popup stays shut although the same event opens it in the idle window: here a run is
    // going on.
    EXPECT_FALSE(control<QComboBox>("cbxPort")->view()->isVisible());
}

} // namespace
} // namespace zel::test
