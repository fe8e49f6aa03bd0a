#include "app/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "app/design_scale.h"
#include "app/history_dialog.h"
#include "app/info_dialog.h"
#include "app/message_dialog.h"
#include "app/options.h"
#include "app/program_icon.h"
#include "app/protocol_window.h"
#include "catalogue/header_text.h"
#include "link/port_list.h"
#include "module/event_report.h"
#include "station/run_texts.h"

namespace zel {

const char* const kPortInMainWindow
    = "The main window is updating the logger on this port: wait for its end, then press Start.";

namespace {

const QString kTitle = QStringLiteral("ZEL WiFi-520R2 Firmware Update");
const QString kInfoMenuCaption = QStringLiteral("Info v2021-07-01");
const QString kClearsQuestion = QStringLiteral("This update clears all measurements!\r\nDo you really continue ?");
const QString kCloseQuestion = QStringLiteral("The update is not finished!\r\nDo you really close the program ?");

constexpr int kDesignPpi = 120;
constexpr int kFontPixels = 14;
constexpr int kClientWidth = 444;
constexpr int kPanelHeight = 201;
constexpr int kStatusHeight = 19;
constexpr int kFileButtonGap = 8; // between Update and File when both are shown

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

template <class Control> Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// The main window's side of its station: each event of the window's run, with
// the run's value after it and what is shown of the event, and a start the
// station refused go to the window as they come; while the run's value moves
// by itself, the value goes again every second.
class MainRunSide final : public StationSide {
public:
    explicit MainRunSide(TfrmMain* window)
        : window_(window)
    {
    }

    void runStarted(const RunView&) override { }
    void runEvent(const RunView& run, const WorkerEvent&, const EventReport& report) override
    {
        QMetaObject::invokeMethod(window_, [window = window_, run, report] { window->onWorkerEvent(run, report); });
    }
    void runRefused(const std::string&, const std::string& reason) override
    {
        QMetaObject::invokeMethod(window_, [window = window_, reason] { window->onStartRefused(reason); });
    }
    void refresh(const Station& station) override
    {
        if (!station.counting())
            return;
        for (const auto& port : station.goingPorts()) {
            if (const auto run = station.view(port))
                QMetaObject::invokeMethod(window_, [window = window_, run = *run] { window->onRunMoved(run); });
        }
    }
    void send(const Station& station) override { counting_ = station.counting(); }
    bool counting() const override { return counting_; }

private:
    TfrmMain* window_;
    bool counting_ = false; // the run's value moves by itself
};

// The bar as designed: the transfer's percent, full once the run succeeded.
// The run's own percent is full once the transfer has ended; the bar waits
// for the module's check.
int barValue(const RunView& run)
{
    return run.phase == RunPhase::Succeeded ? 100 : std::min(run.percent, 99);
}

// What the bar says beside its designed display, in the core's words: while
// the image goes to the module, its percent with the rate and time left;
// while the module restarts, the seconds it still has.
QString movingText(const RunView& run)
{
    const bool moving = run.phase == RunPhase::Transferring || run.phase == RunPhase::Restarting;
    return moving ? qText(progressText(run)) : QString();
}

} // namespace

TfrmMain::TfrmMain(StartUp startUp, std::unique_ptr<Session> session)
    : FArguments(std::move(startUp.arguments))
    , FSession(std::move(session))
    , FSysfsRoot(std::move(startUp.sysfsRoot))
    , FPrompts(std::move(startUp.prompts))
    , FStartJob(std::move(startUp.startJob))
    , FBenchPorts(std::move(startUp.benchPorts))
    , FOpenPortEvents(std::move(startUp.openPortEvents))
    , FBenchConfirmed(startUp.benchConfirmed)
    , FStore(startUp.images)
{
    FPurpose = new RunPurposeKeeper(*FSession, FPrompts, this);
    createControls();
    describeControls();
    FHistoryWindow = new TfrmHistory(this);
    connectHandlers();
    FormCreate();
    listenToRecords();
    // The window's runs go one at a time through a station of their own.
    StationThreadSetup setup;
    setup.station.busyReason = kPortInMainWindow;
    setup.station.startJob = FStartJob;
    FStation = std::make_unique<StationThread>(*FSession, std::move(setup), std::make_unique<MainRunSide>(this), this,
        [this](const std::string& warning) { onRecordsWarning(warning); });
    QTimer::singleShot(0, this, &TfrmMain::ApplicationEvents1Idle);
}

// A run still going when the window goes (the program ends) is cancelled,
// and its end is awaited and recorded, within the stop's bound: the port is
// closed and nothing of the run outlives the program. The bench's runs end
// first, while the records they write to are still there; the last records
// get their moment on the way to the records server.
TfrmMain::~TfrmMain()
{
    delete FBench.data();
    FStation.reset();
    FSession.reset();
    if (jobRunning())
        QApplication::restoreOverrideCursor();
}

// The records' warnings and news come from the sender's own thread and are
// shown on the GUI thread: each warning in the report window, the news in
// the status bar's records panel and the bench's status line.
void TfrmMain::listenToRecords()
{
    FSession->listen(
        [this](const std::string& warning) {
            QMetaObject::invokeMethod(this, [this, warning] { onRecordsWarning(warning); });
        },
        [this](const RecordsNews& news) { QMetaObject::invokeMethod(this, [this, news] { onRecordsNews(news); }); });
}

// A warning of the window's runs or of the records, in the report window; a
// run's record that a full disk lost also where a technician looks: the
// status bar's panel of it, whose tooltip gives the whole warning, and the
// bench's status line.
void TfrmMain::onRecordsWarning(const std::string& warning)
{
    addReport(qText(warning));
    if (!tellsOfALostRecord(warning))
        return;
    FRecordLost = qText(warning);
    StatusBar1Lost->setToolTip(FRecordLost);
    StatusBar1Lost->show();
    if (FBench)
        FBench->showRecordLost(FRecordLost);
}

// Records wait: the panel says how many, its tooltip why. They went out: the
// panel goes, and the report says how many went.
void TfrmMain::onRecordsNews(const RecordsNews& news)
{
    const bool waiting = news.kind == RecordsNews::Kind::Waiting;
    StatusBar1Records->setText(qText(news.brief));
    StatusBar1Records->setToolTip(waiting ? qText(news.line) : QString());
    StatusBar1Records->setVisible(waiting);
    if (!waiting && !news.line.empty())
        addReport(qText(news.line));
    FRecordsWaiting = waiting ? std::optional(news) : std::nullopt;
    if (FBench)
        FBench->showRecordsNews(news);
}

void TfrmMain::setSecondaryWindows(TfrmInfo* info, TfrmProtocol* protocol, TfrmMessage* message)
{
    FInfo = info;
    FProtocol = protocol;
    FMessage = message;
}

// The form as designed: every control at its place, in pixels at 120 pixels
// per inch, scaled to the screen.
void TfrmMain::createControls()
{
    const DesignScale scale(*this, kDesignPpi);
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(scale.font(QStringLiteral("Microsoft Sans Serif"), kFontPixels));
    setWindowIcon(programIcon());
    createMenu();

    Panel1 = named(new QWidget(this), "Panel1");
    Panel1->setFixedSize(scale(kClientWidth), scale(kPanelHeight));
    setCentralWidget(Panel1);
    Bevel1 = named(new QFrame(Panel1), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(scale.rect(0, 0, kClientWidth, 10));
    Label1 = named(new QLabel(QStringLiteral("Comport:"), Panel1), "Label1");
    Label1->move(scale(16), scale(18));
    Label1->adjustSize();
    cbxPort = named(new QComboBox(Panel1), "cbxPort");
    cbxPort->setEditable(true);
    cbxPort->setInsertPolicy(QComboBox::NoInsert);
    cbxPort->setGeometry(scale.rect(96, 14, 329, 25));
    ProgressBar1 = named(new QProgressBar(Panel1), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(scale.rect(16, 57, 409, 33));
    btnProg = named(new QPushButton(QStringLiteral("Update"), Panel1), "btnProg");
    btnProg->setGeometry(scale.rect(50, 107, 141, 41));
    btnFile = named(new QPushButton(QStringLiteral("File"), Panel1), "btnFile");
    btnFile->setGeometry(scale.rect(126, 107, 65, 41));
    btnClose = named(new QPushButton(QStringLiteral("Close"), Panel1), "btnClose");
    btnClose->setGeometry(scale.rect(250, 107, 139, 41));
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), Panel1), "btnCancel");
    btnCancel->setGeometry(scale.rect(250, 107, 139, 41));
    btnCancel->hide();
    chkReadInfoOnly = named(new QCheckBox(QStringLiteral("Read info only"), Panel1), "chkReadInfoOnly");
    chkReadInfoOnly->setGeometry(scale.rect(32, 168, 145, 17));

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(scale(kStatusHeight));
    StatusBar1Text = named(new QLabel(StatusBar1), "StatusBar1Text");
    // A text longer than the line is cut and read whole in the tooltip; it
    // never pushes the records panel out of sight.
    StatusBar1Text->setSizePolicy(QSizePolicy::Ignored, StatusBar1Text->sizePolicy().verticalPolicy());
    StatusBar1->addWidget(StatusBar1Text, 1);
    StatusBar1Records = named(new QLabel(StatusBar1), "StatusBar1Records");
    StatusBar1Records->hide();
    StatusBar1->addPermanentWidget(StatusBar1Records);
    StatusBar1Lost = named(new QLabel(QString::fromUtf8(kRecordLostBrief), StatusBar1), "StatusBar1Lost");
    StatusBar1Lost->hide();
    StatusBar1->addPermanentWidget(StatusBar1Lost);
    setStatusBar(StatusBar1);
    createPurposeControls(scale);
}

// Who runs the updates and why, at the right of the menu bar, beside the
// designed menu: the designed panel and status line stay as they are.
void TfrmMain::createPurposeControls(const DesignScale& scale)
{
    auto* corner = named(new QWidget(MainMenu1), "PurposePanel");
    auto* layout = new QHBoxLayout(corner);
    layout->setContentsMargins(0, 0, scale(4), 0);
    layout->setSpacing(scale(4));
    btnOperator = named(new QToolButton(corner), "btnOperator");
    btnOperator->setAutoRaise(true);
    edtReason = named(new QLineEdit(corner), "edtReason");
    edtReason->setFixedWidth(scale(110));
    layout->addWidget(btnOperator);
    layout->addWidget(edtReason);
    MainMenu1->setCornerWidget(corner, Qt::TopRightCorner);
    FPurpose->bind(btnOperator, edtReason);
}

void TfrmMain::createMenu()
{
    MainMenu1 = named(menuBar(), "MainMenu1");
    menInfo = named(MainMenu1->addMenu(QStringLiteral("Info")), "menInfo");
    menInfoFirmware = named(menInfo->addAction(QStringLiteral("Firmware")), "menInfoFirmware");
    menInfoHistory = named(menInfo->addAction(QStringLiteral("History")), "menInfoHistory");
    menInfoFile = named(menInfo->addAction(QStringLiteral("File version")), "menInfoFile");
    menInfo->addSeparator();
    menFileExit = named(menInfo->addAction(QStringLiteral("Exit")), "menFileExit");
    menBench = named(MainMenu1->addAction(QStringLiteral("Bench")), "menBench");
}

// What a screen reader says of each control, beside what the window shows:
// a button's or menu item's own caption is its name, what it does is its
// description. A line of text is read by its words, so what it is goes into
// its description. Qt gives a menu item no description of its own: its menu
// says what each of its items does.
void TfrmMain::describeControls()
{
    cbxPort->setAccessibleName(QStringLiteral("Comport"));
    const QString port = QStringLiteral("The logger's serial port: choose it from the list or type its name.");
    cbxPort->setAccessibleDescription(port);
    cbxPort->lineEdit()->setAccessibleName(cbxPort->accessibleName());
    cbxPort->lineEdit()->setAccessibleDescription(port);
    cbxPort->view()->setAccessibleName(QStringLiteral("Logger ports"));
    cbxPort->view()->setAccessibleDescription(QStringLiteral("The serial ports of the loggers plugged in."));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->setAccessibleDescription(QStringLiteral("How far the update has come, in percent."));
    btnProg->setAccessibleDescription(
        QStringLiteral("Updates the logger's radio module with the firmware this program carries."));
    btnFile->setAccessibleDescription(
        QStringLiteral("Checks the header of a firmware file against the module, without programming it."));
    btnClose->setAccessibleDescription(QStringLiteral("Closes the program."));
    btnCancel->setAccessibleDescription(QStringLiteral("Asks the running update to stop."));
    chkReadInfoOnly->setAccessibleDescription(
        QStringLiteral("The next run identifies logger and module and stops before programming."));
    StatusBar1->setAccessibleName(QStringLiteral("Status line"));
    StatusBar1Text->setAccessibleDescription(QStringLiteral("What the update is doing, or how it ended."));
    StatusBar1Records->setAccessibleDescription(
        QStringLiteral("How many update records wait for the records server, which cannot be reached."));
    StatusBar1Lost->setAccessibleDescription(
        QStringLiteral("A run's update record was lost: the disk holding the history is full."));
    MainMenu1->setAccessibleName(QStringLiteral("Menu"));
    MainMenu1->setAccessibleDescription(kInfoMenuCaption
        + QStringLiteral(": the firmware carried, the update records and the program's end. "
                         "Bench: every logger port at once, in a window of its own."));
    menInfo->setAccessibleName(QStringLiteral("Info"));
    menInfo->setAccessibleDescription(
        QStringLiteral("Firmware: the images this program carries. History: the update record of every run. "
                       "File version: the header of a firmware file. Exit: closes the program."));
}

void TfrmMain::connectHandlers()
{
    connect(btnProg, &QPushButton::clicked, this, &TfrmMain::btnProgClick);
    connect(btnFile, &QPushButton::clicked, this, &TfrmMain::btnFileClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmMain::btnCancelClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    connect(menFileExit, &QAction::triggered, this, &TfrmMain::menFileExitClick);
    connect(menInfoFirmware, &QAction::triggered, this, &TfrmMain::menInfoFirmwareClick);
    connect(menInfoHistory, &QAction::triggered, this, &TfrmMain::menInfoHistoryClick);
    connect(menInfoFile, &QAction::triggered, this, &TfrmMain::menInfoFileClick);
    connect(menBench, &QAction::triggered, this, &TfrmMain::menBenchClick);
    connect(chkReadInfoOnly, &QCheckBox::toggled, this, [this](bool checked) { *FReadInfoOnlyNow = checked; });
}

// Start-up configuration: the window's mode, derived in full from the
// configuration.
void TfrmMain::FormCreate()
{
    setWindowTitle(kTitle);
    menInfo->setTitle(kInfoMenuCaption);
    const bool internal = isInternalMode();
    chkReadInfoOnly->setChecked(false);
    chkReadInfoOnly->setVisible(internal);
    FCheckClass = !(internal && readOption(FArguments, QStringLiteral("cc:"), {}) == u"-");
    FClearsMeasurements = readOption(FArguments, QStringLiteral("mf:"), {}) == u"+";
    const bool withFiles = readOption(FArguments, QStringLiteral("f:"), QStringLiteral("-")) == u"+";
    FServiceLevel = internal ? (withFiles ? 2 : 1) : 0;
    layOutButtons();
    setFixedSize(Panel1->width(), MainMenu1->sizeHint().height() + Panel1->height() + StatusBar1->height());
    replacePortItems();
    cbxPort->setCurrentIndex(cbxPort->count() > 0 ? 0 : -1);
    setStatus(FClearsMeasurements ? QStringLiteral("F") : QString());
    resetControls();
    move(screen()->availableGeometry().center() - rect().center());
}

// File only at service level 2, then Update and File share the width of Close.
void TfrmMain::layOutButtons()
{
    const bool withFile = FServiceLevel == 2;
    menInfoFile->setVisible(withFile);
    btnFile->setVisible(withFile);
    if (withFile) {
        const int half = btnClose->width() / 2;
        btnProg->resize(half, btnProg->height());
        btnFile->setGeometry(btnProg->x() + half + kFileButtonGap, btnFile->y(), half, btnFile->height());
    } else {
        btnProg->resize(btnClose->width(), btnProg->height());
    }
}

void TfrmMain::replacePortItems()
{
    cbxPort->clear();
    std::vector<std::string> ports;
    enumComPorts(ports, FSysfsRoot);
    for (const auto& port : ports)
        cbxPort->addItem(qText(port));
    showPortHint();
}

// No logger port is found: the field says so where its text would stand,
// and whole in its tooltip, as the bench does; its text stays what the
// technician typed or picked.
void TfrmMain::showPortHint()
{
    const QString hint = cbxPort->count() == 0 ? QString::fromUtf8(kNoLoggerPort) : QString();
    cbxPort->lineEdit()->setPlaceholderText(hint);
    cbxPort->setToolTip(hint);
}

bool TfrmMain::isInternalMode() const
{
    return isInternalModeValue(internalModeSettings());
}

// What the bench's settings require is missing: nothing is asked, and the
// window says why, as a refused start does.
bool TfrmMain::purposeGiven()
{
    const auto missing = FSession->missingForUpdate();
    if (missing)
        onStartRefused(*missing);
    return !missing;
}

void TfrmMain::btnProgClick()
{
    if (!purposeGiven() || !confirmUpdate(this))
        return;
    prepareRun();
    startWorker();
}

// The service mode asks nothing, unless the update clears the measurements.
bool TfrmMain::confirmUpdate(QWidget* parent)
{
    if (FClearsMeasurements)
        return FPrompts->confirm(parent, kClearsQuestion);
    return FServiceLevel != 0 || FPrompts->confirm(parent, QString::fromUtf8(kSaveQuestion));
}

// A header that cannot be read starts no job: the run would otherwise look
// for an embedded image on the previous run's port without telling anyone.
void TfrmMain::btnFileClick()
{
    if (!purposeGiven())
        return;
    const QString fileName = FPrompts->chooseFile(this);
    if (fileName.isEmpty())
        return;
    try {
        prepareRun(fileName);
    } catch (const EHeaderText& failure) {
        reportUnreadableHeader(qText(failure.what()));
        return;
    }
    startWorker();
}

void TfrmMain::reportUnreadableHeader(const QString& message)
{
    setStatus(message);
    showInfo(message);
}

void TfrmMain::btnCancelClick()
{
    if (jobRunning())
        FStation->post([](Station& station) { station.cancelAll(); });
}

void TfrmMain::btnCloseClick()
{
    close();
}

void TfrmMain::menFileExitClick()
{
    close();
}

void TfrmMain::menInfoFirmwareClick()
{
    const QRect frame = frameGeometry();
    FInfo->Execute(frame.left(), frame.top(), frame.height(), FStore, FSelectedImage == 0);
}

void TfrmMain::menInfoHistoryClick()
{
    FHistoryWindow->Execute(FSession->history());
}

void TfrmMain::menBenchClick()
{
    showBench();
}

// The bench's runs update the logger ports with the embedded images, as the
// window's settings stand; its station is the session's, as this window's is.
// The bench is a window of its own, with its own place on the taskbar; it
// goes when it is closed, and a new one starts afresh.
void TfrmMain::showBench()
{
    if (!FBench) {
        BenchWindowSetup setup;
        setup.session = FSession.get();
        setup.station.request.checkClass = FCheckClass;
        setup.station.request.images = FStore.images();
        setup.station.busyReason = kPortInBench;
        setup.station.startJob = FStartJob;
        setup.listPorts = FBenchPorts ? FBenchPorts : [root = FSysfsRoot] {
            std::vector<std::string> ports;
            enumComPorts(ports, root);
            return ports;
        };
        setup.portEvents = FOpenPortEvents();
        setup.confirmed = FBenchConfirmed;
        setup.prompts = FPrompts;
        setup.confirmUpdate = [this](QWidget* parent) { return confirmUpdate(parent); };
        setup.showHistory = [this] { menInfoHistoryClick(); };
        setup.purpose = FPurpose;
        FBench = new TfrmBench(std::move(setup));
        FBench->setAttribute(Qt::WA_DeleteOnClose);
        if (FRecordsWaiting)
            FBench->showRecordsNews(*FRecordsWaiting);
        if (!FRecordLost.isEmpty())
            FBench->showRecordLost(FRecordLost);
        connect(FBench, &TfrmBench::closed, this, [this] {
            if (FCloseWithBench)
                close();
        });
    }
    FBench->show();
    FBench->raise();
    FBench->activateWindow();
}

void TfrmMain::menInfoFileClick()
{
    const QString fileName = FPrompts->chooseFile(this);
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    try {
        readFileHeader(fileName);
    } catch (const EHeaderText& failure) {
        FPrompts->showError(this, qText(failure.what()));
        return;
    }
    menInfoFirmwareClick();
}

// The header of a firmware header text goes into the file slot, which is then
// the only candidate of the next job. Throws EHeaderText.
void TfrmMain::readFileHeader(const QString& fileName)
{
    TBl3FileHeader header;
    readHeaderTextFile(QFile::encodeName(fileName).toStdString(), header);
    FStore.setFileHeader(header);
    FSelectedImage = 0;
}

void TfrmMain::prepareRun(const QString& fileName)
{
    if (FProtocol != nullptr)
        FProtocol->Clear();
    FSelectedImage = -1;
    if (!fileName.isEmpty())
        readFileHeader(fileName);
    FPort = cbxPort->currentText();
}

// The run writes its start line itself (cEV_START), first and after every
// automatic repeat. A job the run repeats takes "Read info only" as it is
// then, as a new start would.
void TfrmMain::startWorker()
{
    RunView starting;
    starting.port = FPort.toStdString();
    setRun(starting);
    FStation->post([job = request(), readInfoOnly = FReadInfoOnlyNow](Station& station) {
        station.start(job, [readInfoOnly](UpdateRequest& next) { next.readInfoOnly = *readInfoOnly; });
    });
}

// Everything the job needs, as the window's settings stand now.
UpdateRequest TfrmMain::request() const
{
    UpdateRequest request;
    request.port = FPort.toStdString();
    request.readInfoOnly = chkReadInfoOnly->isChecked();
    request.checkClass = FCheckClass;
    request.images = FStore.images();
    if (FSelectedImage == 0)
        request.fileHeader = FStore.fileHeader();
    request.clock = &FSession->clock();
    return request;
}

void TfrmMain::resetControls()
{
    setRun(std::nullopt);
    setWindowIconText(kTitle);
}

// The running state while `run` goes: the hourglass (set once per run,
// however often the run repeats the job) and the controls. Controls hidden
// at start-up stay hidden; only their enabled state changes.
void TfrmMain::setRun(std::optional<RunView> run)
{
    const bool running = run.has_value();
    if (running != jobRunning()) {
        if (running)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    FRun = std::move(run);
    btnProg->setEnabled(!running);
    btnFile->setEnabled(!running);
    menInfoFile->setEnabled(!running);
    btnClose->setVisible(!running);
    btnCancel->setVisible(running);
    cbxPort->setEnabled(!running);
}

void TfrmMain::addReport(const QString& line)
{
    if (FProtocol != nullptr)
        FProtocol->Add(line);
}

void TfrmMain::setStatus(const QString& text)
{
    StatusBar1Text->setText(text);
    StatusBar1->setToolTip(text);
}

void TfrmMain::showInfo(const QString& text, const QString& reason)
{
    const QRect frame = frameGeometry();
    if (FMessage != nullptr)
        FMessage->showMsg(text, frame.left(), frame.top(), frame.width(), frame.height(), reason);
}

// The run's value first (the bar, the taskbar text, the controls: an ended
// run leaves the window idle before its text is shown), then where the
// event's text goes.
void TfrmMain::onWorkerEvent(const RunView& run, const EventReport& report)
{
    drawRun(run);
    if (report.failed)
        QApplication::beep();
    const QString text = qText(report.text);
    if (report.toStatus)
        setStatus(text);
    if (!report.reason.empty())
        addReport(qText(report.reason));
    if (report.toReport)
        addReport(text);
    if (report.toMessage && !FStopping)
        showInfo(text, qText(report.reason));
    emit eventDrawn();
}

void TfrmMain::onRunMoved(const RunView& run)
{
    if (jobRunning() && !run.ended())
        drawRun(run);
}

// The bar, and the taskbar text with the bar's percent once it moved; the
// bar's own text says what moves beside it, and goes when the run ends.
void TfrmMain::drawRun(const RunView& run)
{
    ProgressBar1->setValue(barValue(run));
    const QString moving = run.ended() ? QString() : movingText(run);
    ProgressBar1->setFormat(moving);
    ProgressBar1->setTextVisible(!moving.isEmpty());
    ProgressBar1->setToolTip(moving);
    if (run.ended()) {
        resetControls();
        return;
    }
    setRun(run);
    // The taskbar says the last percent the transfer reached: a repeated job
    // starts the bar again at 0 and leaves the taskbar's text as it was.
    if (ProgressBar1->value() > 0)
        setWindowIconText(QStringLiteral("%1%").arg(ProgressBar1->value()));
}

// The run never started: the window is idle again at once and says why.
void TfrmMain::onStartRefused(const std::string& reason)
{
    resetControls();
    const QString text = qText(reason);
    setStatus(text);
    showInfo(text);
}

void TfrmMain::stopAll(std::function<void()> stopped)
{
    FStopping = true;
    auto waiting = std::make_shared<int>(FBench ? 2 : 1);
    const auto oneStopped = [waiting, stopped = std::move(stopped)] {
        if (--*waiting == 0)
            stopped();
    };
    if (FBench)
        FBench->stopRuns(oneStopped);
    FStation->stop(oneStopped);
}

// The session waits while the runs end: the window draws their ends
// meanwhile.
bool TfrmMain::endSession(const std::function<bool()>& mayAsk)
{
    if (!jobRunning() && (!FBench || FBench->runsGoing() == 0))
        return true;
    if (mayAsk() && !FPrompts->confirm(this, kCloseQuestion))
        return false;
    QEventLoop ended;
    stopAll([&ended] { ended.quit(); });
    ended.exec();
    return true;
}

// A serial port came or went: the new list at once, and, when the user is
// looking at an idle window, opened so that the new port can be picked.
void TfrmMain::onDeviceChange(const PortChangeEvent& event)
{
    if (!isPortChange(event))
        return;
    const QString text = cbxPort->currentText();
    replacePortItems();
    cbxPort->setCurrentIndex(-1);
    cbxPort->setEditText(text);
    if (QApplication::activeWindow() != nullptr && cbxPort->isEnabled()) {
        cbxPort->hidePopup();
        cbxPort->update();
        cbxPort->showPopup();
    }
}

// The report window is shown at the first idle moment in the internal mode,
// under the main window: not when the bench is the program's only window.
void TfrmMain::ApplicationEvents1Idle()
{
    if (FIdleSeen)
        return;
    FIdleSeen = true;
    if (FProtocol == nullptr)
        return;
    onWindowMoved();
    FProtocol->setVisible(FServiceLevel > 0 && isVisible());
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The bench asks first while its runs go; agreed, this window closes once
    // the bench has, after the last run's end.
    if (FBench && !FBench->close()) {
        FCloseWithBench = FCloseWithBench || FBench->isEnding();
        event->ignore();
        return;
    }
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose) {
        event->ignore();
        return;
    }
    // Agreed: the run is cancelled, and the program ends once its end has
    // been recorded.
    if (jobRunning()) {
        FStopping = true;
        FStation->stop({});
    }
    event->accept();
}

// Closing while a run goes stops it; the user is asked first, unless the
// program is ending anyway.
void TfrmMain::FormCloseQuery(bool& CanClose)
{
    if (jobRunning() && !FStopping)
        CanClose = FPrompts->confirm(this, kCloseQuestion);
}

// Where the bench's settings require the operator's name, it is asked once,
// when the window first shows: after it is on the screen, so that the
// dialog opens over it. Otherwise the window opens as it always did, and
// the name is given with its Operator button.
void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FOperatorAsked)
        return;
    FOperatorAsked = true;
    QTimer::singleShot(0, this, [this] { FPurpose->askOperatorWhereRequired(this); });
}

void TfrmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    onWindowMoved();
}

// Keeps the report window docked below; its width stays as it is.
void TfrmMain::onWindowMoved()
{
    if (FProtocol == nullptr)
        return;
    const QRect frame = frameGeometry();
    const QPoint below(frame.left(), frame.top() + frame.height());
    if (FProtocol->frameGeometry().topLeft() != below)
        FProtocol->move(below);
}

} // namespace zel
