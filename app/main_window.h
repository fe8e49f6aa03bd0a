#pragma once
// The main window: the port field, the Update, File, Close and Cancel buttons,
// the progress bar, the status line and the Info menu. A form that draws what
// the program's session (station/session.h) hands it: the session, made by
// start-up (app/init_forms.h), owns the records, the port claims and the
// stations, and the window owns the session. It reads the program's
// configuration when it is created, and each press of Update or File starts
// one run on the window's station (a request with everything the job needs,
// station/station.h), which runs on a thread of its own (app/
// station_thread.h) and writes the run's update record there. The window keeps
// the controls in the running state until the run's end has been drawn: each
// event of the run reaches onWorkerEvent on the GUI thread, in posting order,
// with the run's value and what is shown of the event. The window draws the
// bar, the taskbar text and the controls from the value alone. The run
// itself repeats a job the logger did not answer, so the window never waits
// for anything.
//
// Beside the designed texts: while the image goes to the module the bar
// shows its percent with the rate and time left, while the module restarts
// the seconds it still has (the core's words, station/run_texts.h); with no
// logger port found, the port field says how to get one, as the bench does.
//
// The bench (app/bench_window.h), every logger port at once, opens from the
// menu bar's "Bench", or as the program's only window (zel-update --station).
// Both windows' stations are the session's and share its port claims: a port
// one of them updates is refused by the other, with the holder's words.
//
// Two states:
//   idle     Update, File and "File version" enabled, Close shown, port field
//            enabled, default cursor, taskbar text = window title;
//   running  those disabled, Cancel shown instead of Close, hourglass cursor,
//            taskbar text = progress. Cancel only asks the run to stop; the
//            window stays running until the run's end has been drawn.
//
// Who runs the updates and why (app/run_purpose.h): at the status bar's
// right, the operator's name, which opens the operator dialog when clicked,
// and the reason field; the window asks for the name when it first shows.
// With what the bench's settings require missing (station/update_rules.h),
// Update and File start nothing and say why, as a refused start does.
//
// Records: the status bar's own line keeps its texts; while the records
// server cannot be reached, a second panel at its right says how many records
// wait (the whole line in its tooltip), and the report has one line per
// trouble. Once they went out the panel goes and the report says so; the
// bench shows the same news in its status line.
//
// Stopping: closing the window during a run (agreed), a signal that ends the
// session (SIGTERM, SIGINT, SIGHUP) and the desktop session's end stop the
// stations of the program, each on its thread (app/station_thread.h): no run
// starts any more, every run is cancelled and its end recorded, and the
// program ends once the last has ended, or the stop's deadline has passed.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QLineEdit>
#include <QStatusBar>
#include <QStringList>
#include <QToolButton>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/bench_window.h"
#include "app/run_purpose.h"
#include "app/station_thread.h"
#include "app/user_prompts.h"
#include "catalogue/image_store.h"
#include "link/port_change.h"
#include "link/port_events.h"
#include "link/worker_events.h"
#include "module/event_report.h"
#include "module/update_request.h"
#include "station/run_view.h"
#include "station/session.h"
#include "station/station.h"

namespace zel {

class DesignScale;
class TfrmHistory;
class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

// What the main window is created with, besides its session.
struct StartUp {
    QStringList arguments; // the program's arguments without its name
    std::filesystem::path sysfsRoot = "/sys"; // where the logger's serial ports are looked up
    std::shared_ptr<UserPrompts> prompts = std::make_shared<DialogPrompts>();
    StartJob startJob = startUpdate; // how the runs of both windows start their jobs: the module update
    std::span<const EmbeddedImage> images = embeddedImages(); // what the jobs may choose from
    // The bench's ports: none given, the logger ports under sysfsRoot.
    Station::PortList benchPorts = {};
    // The bench's news of ports plugged in and removed; may give none.
    std::function<std::unique_ptr<PortEventSource>()> openPortEvents = openUdevTtySource;
    bool benchConfirmed = false; // the bench starts every logger without the question (--yes)
};

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // The window's runs and the bench's go through `session`, whose records'
    // warnings and news the window shows; its clock is the jobs'.
    TfrmMain(StartUp startUp, std::unique_ptr<Session> session);
    ~TfrmMain() override;

    // The secondary windows, created after this one; the main window writes to
    // them and keeps the report window docked below itself.
    void setSecondaryWindows(TfrmInfo* info, TfrmProtocol* protocol, TfrmMessage* message);

    void startWorker();
    void resetControls();
    // Empties the report, forgets the chosen image and, with a file name, reads
    // the file's header into the file slot, which then is the only candidate.
    // Throws EHeaderText when the header cannot be read; the port name is then
    // not taken over.
    void prepareRun(const QString& fileName = {});
    void addReport(const QString& line);
    void setStatus(const QString& text);
    void showInfo(const QString& text, const QString& reason = {});
    bool isInternalMode() const;

    // An event of the window's run: the run's value after it, and what is
    // shown of the event (module/event_report.h).
    void onWorkerEvent(const RunView& run, const EventReport& report);
    // The run's value moved without an event of it (the module's restart
    // counts down).
    void onRunMoved(const RunView& run);
    // The station made no run: the bench updates the logger on the port
    // (`reason`, its words), or the program is ending.
    void onStartRefused(const std::string& reason);
    void onDeviceChange(const PortChangeEvent& event);

    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void btnCloseClick();
    void menFileExitClick();
    void menInfoFirmwareClick();
    void menInfoHistoryClick();
    void menInfoFileClick();
    void menBenchClick();
    void ApplicationEvents1Idle();

    // Opens the bench, or brings it to the front. A window of its own: with
    // this one hidden (zel-update --station) it is the program's window, and
    // the program ends when it is closed.
    void showBench();
    // The bench, while it is open.
    TfrmBench* bench() const { return FBench; }

    // Stops every station of the program without asking: no run starts any
    // more, every run (the bench's too) is cancelled, and `stopped` is called
    // once the last has ended, or the stops' bound has passed. A run that ends
    // so shows no message: nobody is left to click it away.
    void stopAll(std::function<void()> stopped);
    // The desktop session ends: while runs go, the close question is asked
    // (where `mayAsk` says the session lets the program ask), then every run
    // is cancelled, and this returns once the last has ended. False: the
    // technician wants the runs to go on, and the session should not end.
    bool endSession(const std::function<bool()>& mayAsk);

    // A run goes: from its start until its end has been drawn.
    bool jobRunning() const { return FRun.has_value(); }
    QString statusText() const { return StatusBar1Text->text(); }
    // What the bar says beside its designed display: the transfer's percent
    // with its rate and time left, or the module's restart countdown; empty
    // while the bar shows no text.
    QString progressText() const { return ProgressBar1->isTextVisible() ? ProgressBar1->text() : QString(); }
    // The status bar's records panel: how many records wait for the records
    // server; empty while none waits.
    QString recordsText() const { return StatusBar1Records->isHidden() ? QString() : StatusBar1Records->text(); }
    // What the status bar says of a record a full disk lost; empty when none.
    QString recordLostText() const { return StatusBar1Lost->isHidden() ? QString() : StatusBar1Lost->text(); }
    // The image the next job starts with: -1 the embedded images, 0 the file
    // slot (a header read with File or "File version").
    int selectedImage() const { return FSelectedImage; }
    const ImageStore& imageStore() const { return FStore; }
    // The operator and the reason, as both windows show and change them.
    RunPurposeKeeper& purpose() const { return *FPurpose; }
    // The mode start-up read from the configuration.
    int serviceLevel() const { return FServiceLevel; }
    bool clearsMeasurements() const { return FClearsMeasurements; }
    bool checkClass() const { return FCheckClass; }

signals:
    // An event of the run has been drawn: the report, the status line, the
    // progress bar and the controls show it.
    void eventDrawn();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void createMenu();
    void createPurposeControls(const DesignScale& scale);
    void describeControls();
    void connectHandlers();
    void FormCreate();
    void layOutButtons();
    void replacePortItems();
    void FormCloseQuery(bool& CanClose);
    void onWindowMoved();
    UpdateRequest request() const;
    void setRun(std::optional<RunView> run);
    void drawRun(const RunView& run);
    void showPortHint();
    void reportUnreadableHeader(const QString& message);
    void readFileHeader(const QString& fileName);
    // Asks the question before an update, when the mode asks one; true: go on.
    bool confirmUpdate(QWidget* parent);
    bool purposeGiven();
    void listenToRecords();
    void onRecordsNews(const RecordsNews& news);
    void onRecordsWarning(const std::string& warning);

    // Configuration and collaborators.
    QStringList FArguments;
    // The records, the port claims and the stations of both windows; the
    // jobs' clock, which also times the pause before a repeat.
    std::unique_ptr<Session> FSession;
    std::filesystem::path FSysfsRoot;
    std::shared_ptr<UserPrompts> FPrompts;
    StartJob FStartJob;
    // 0 normal user, 1 internal (service) mode, 2 internal mode with firmware
    // files (option "f:+").
    int FServiceLevel = 0;
    // Option "mf:+": an update clears the logger's measurements. Changes the
    // confirmation question and shows "F" in the status line at start.
    bool FClearsMeasurements = false;
    // Option "cc:-" in the internal mode: an image may be chosen whose device
    // class differs from the module's update class.
    bool FCheckClass = true;
    std::optional<RecordsNews> FRecordsWaiting; // the records server's trouble, while records wait
    QString FRecordLost; // the warning of the last record a full disk lost; empty: none
    TfrmHistory* FHistoryWindow = nullptr;
    TfrmInfo* FInfo = nullptr;
    TfrmProtocol* FProtocol = nullptr;
    TfrmMessage* FMessage = nullptr;
    Station::PortList FBenchPorts;
    std::function<std::unique_ptr<PortEventSource>()> FOpenPortEvents;
    bool FBenchConfirmed = false;
    QPointer<TfrmBench> FBench;
    bool FCloseWithBench = false; // the window closes once the bench has

    ImageStore FStore; // the embedded images and the file slot
    int FSelectedImage = -1; // 0: the file slot is the only candidate of the next job
    QString FPort; // the port the next job gets
    // "Read info only" as it stands now, for a job the run repeats.
    std::shared_ptr<std::atomic<bool>> FReadInfoOnlyNow = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<StationThread> FStation; // the window's runs, one at a time
    // The window's run as it was last drawn, while it goes: the controls are
    // in the running state, the hourglass is set. A start the station has
    // not handed over yet is a run that knows nothing.
    std::optional<RunView> FRun;
    bool FStopping = false; // the program ends: the runs are being stopped
    bool FIdleSeen = false; // the first idle moment has passed
    RunPurposeKeeper* FPurpose = nullptr;
    bool FOperatorAsked = false; // the window asked for the name when it first showed

    QMenuBar* MainMenu1 = nullptr;
    QMenu* menInfo = nullptr;
    QAction* menInfoFirmware = nullptr;
    QAction* menInfoHistory = nullptr;
    QAction* menInfoFile = nullptr;
    QAction* menFileExit = nullptr;
    QAction* menBench = nullptr;
    QWidget* Panel1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbxPort = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnProg = nullptr;
    QPushButton* btnFile = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkReadInfoOnly = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Text = nullptr;
    QLabel* StatusBar1Records = nullptr;
    QLabel* StatusBar1Lost = nullptr;
    QToolButton* btnOperator = nullptr; // "Operator: NAME", at the right of the menu bar
    QLineEdit* edtReason = nullptr; // the reason for the update, beside it
};

// What the main window's station says of the port its run holds, when the
// bench wants to start there.
extern const char* const kPortInMainWindow;

} // namespace zel
