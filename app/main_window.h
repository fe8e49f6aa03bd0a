#pragma once
// The main window: the port field, the Update, File, Close and Cancel buttons,
// the progress bar, the status line and the Info menu. It reads the program's
// configuration when it is created, starts one worker per job and keeps the
// controls in the running state until the worker's end event arrives. The
// worker's events reach onWorkerEvent on the GUI thread, in posting order.
//
// Two states:
//   idle     Update, File and "File version" enabled, Close shown, port field
//            enabled, default cursor, taskbar text = window title;
//   running  those disabled, Cancel shown instead of Close, hourglass cursor,
//            taskbar text = progress. Cancel only asks the worker to stop; the
//            window stays running until the worker reports its end.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/user_prompts.h"
#include "link/clock.h"
#include "link/port_change.h"
#include "link/worker_events.h"

namespace zel {

class QtEventSink;
class TfrmInfo;
class TfrmMessage;
class TfrmProtocol;

// What the main window is created with.
struct StartUp {
    QStringList arguments; // the program's arguments without its name
    Clock* clock = &systemClock(); // the jobs' clock; it also times the pause before a retry
    std::filesystem::path sysfsRoot = "/sys"; // where the logger's serial ports are looked up
    std::shared_ptr<UserPrompts> prompts = std::make_shared<DialogPrompts>();
};

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(StartUp startUp);
    ~TfrmMain() override;

    // The secondary windows, created after this one; the main window writes to
    // them and keeps the report window docked below itself.
    void setSecondaryWindows(TfrmInfo* info, TfrmProtocol* protocol, TfrmMessage* message);

    void startWorker(std::int32_t cmd);
    void resetControls();
    // Empties the report, forgets the chosen image and, with a file name, reads
    // the file's header into the file slot. Throws EHeaderText when the header
    // cannot be read; the port name is then not taken over.
    void prepareRun(const QString& fileName = {});
    void addReport(const QString& line);
    void setStatus(const QString& text);
    void showInfo(const QString& text);
    bool isInternalMode() const;

    void onWorkerEvent(const WorkerEvent& event);
    void onDeviceChange(const PortChangeEvent& event);

    void btnProgClick();
    void btnFileClick();
    void btnCancelClick();
    void btnCloseClick();
    void menFileExitClick();
    void menInfoFirmwareClick();
    void menInfoFileClick();
    void ApplicationEvents1Idle();

    // A worker runs (the window's only hold on it).
    bool jobRunning() const { return FCommThread; }
    QString statusText() const { return StatusBar1Text->text(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void createControls();
    void createMenu();
    void connectHandlers();
    void FormCreate();
    void layOutButtons();
    void replacePortItems();
    void FormCloseQuery(bool& CanClose);
    void onWindowMoved();
    void startWorker(std::int32_t cmd, bool cancel);
    void setRunning(bool running);
    void restartAfterNoAnswer(std::int32_t cmd);
    void reportUnreadableHeader(const QString& message);

    // Configuration and collaborators.
    QStringList FArguments;
    Clock* FClock;
    std::filesystem::path FSysfsRoot;
    std::shared_ptr<UserPrompts> FPrompts;
    std::shared_ptr<QtEventSink> FSink;
    TfrmInfo* FInfo = nullptr;
    TfrmProtocol* FProtocol = nullptr;
    TfrmMessage* FMessage = nullptr;

    QString FPort; // the port the next worker gets
    bool FCommThread = false; // a worker runs (and the hourglass is set); it frees itself when it ends
    bool FIdleSeen = false; // the first idle moment has passed

    QMenuBar* MainMenu1 = nullptr;
    QMenu* menInfo = nullptr;
    QAction* menInfoFirmware = nullptr;
    QAction* menInfoFile = nullptr;
    QAction* menFileExit = nullptr;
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
};

} // namespace zel
