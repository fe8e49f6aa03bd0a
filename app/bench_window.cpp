#include "app/bench_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bench_keys.h"
#include "app/bench_table.h"
#include "app/program_icon.h"

namespace zel {

const char* const kBenchCloseQuestion
    = "Loggers are being updated!\r\nDo you really cancel every update and close the bench ?";
const char* const kPortInBench
    = "The bench is updating the logger on this port: wait for its end there, or cancel it, then press Update.";
const char* const kNoLoggerPort = "No logger port is found: plug in a logger with its USB cable, and it shows here "
                                  "as soon as its port appears.";

namespace {

const QString kBenchTitle = QStringLiteral("ZEL WiFi-520R2 Firmware Update - Bench");
// The bench's width where the screen has room for it; the window's frame
// takes a little more.
constexpr int kWidth = 1440;
constexpr int kHeight = 400;
constexpr int kFrameRoom = 32;

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

// Hands back the same pointer with its own type, so that a control is created, named and stored in
// one expression.
template <class Control> Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Two ports read as "COM3, COM7"; an empty list gives an empty text.
QString joined(const std::vector<std::string>& ports)
{
    QStringList names;
    for (const auto& port : ports)
        names << qText(port);
    return names.join(QStringLiteral(", "));
}

} // namespace

TfrmBench::TfrmBench(BenchWindowSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , setup_(std::move(setup))
{
    createControls();
    chkStartOnPlug->setChecked(setup_.confirmed);
    connect(chkStartOnPlug, &QCheckBox::toggled, this, &TfrmBench::chkStartOnPlugToggled);
    connect(chkSkipCurrent, &QCheckBox::toggled, this, &TfrmBench::chkSkipCurrentToggled);
    auto rows = std::make_unique<BenchRows>(this, [this](BenchNews news) { takeNews(std::move(news)); });
    stationRows_ = rows.get();
    station_ = std::make_unique<StationThread>(*setup_.session,
        StationThreadSetup{setup_.station, std::move(setup_.listPorts), std::move(setup_.portEvents), setup_.confirmed},
        std::move(rows), this, [this](const std::string& warning) {
            showWarning(warning);
            if (tellsOfALostRecord(warning))
                showRecordLost(qText(warning));
        });
    refresh({});
}

// Members are destroyed in reverse order of declaration, so station_ goes before rows_, tally_ and
// setup_, and the child controls go later still, with the QWidget base. Keep station_ declared
// after the data its callbacks use.
TfrmBench::~TfrmBench() = default;

void TfrmBench::createControls()
{
    setObjectName(QStringLiteral("frmBench"));
    setWindowTitle(kBenchTitle);
    setWindowIcon(programIcon());
    btnStartAll = named(new QPushButton(QStringLiteral("Start all"), this), "btnStartAll");
    btnCancelAll = named(new QPushButton(QStringLiteral("Cancel all"), this), "btnCancelAll");
    chkStartOnPlug
        = named(new QCheckBox(QStringLiteral("Start each logger as soon as it is plugged in"), this), "chkStartOnPlug");
    chkSkipCurrent = named(
        new QCheckBox(QStringLiteral("Skip a module that already runs the image's version"), this), "chkSkipCurrent");
    btnHistory = named(new QPushButton(QStringLiteral("History"), this), "btnHistory");
    btnOperator = named(new QPushButton(this), "btnOperator");
    btnOperator->setFlat(true);
    edtReason = named(new QLineEdit(this), "edtReason");
    edtReason->setMinimumWidth(160);
    setup_.purpose->bind(btnOperator, edtReason);
    Table = new BenchTable(this);
    lblWarning = named(new QLabel(this), "lblWarning");
    lblWarning->setWordWrap(true);
    lblWarning->hide();
    lblStatus = named(new QLabel(this), "lblStatus");
    lblRecords = named(new QLabel(this), "lblRecords");
    lblRecords->setWordWrap(true);
    lblRecords->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblRecords->hide();
    lblDetail = named(new QLabel(this), "lblDetail");
    lblDetail->setWordWrap(true);
    lblDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    describeControls();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStartAll);
    buttons->addWidget(btnCancelAll);
    buttons->addSpacing(16);
    buttons->addWidget(chkStartOnPlug);
    buttons->addWidget(chkSkipCurrent);
    buttons->addStretch(1);
    buttons->addWidget(btnOperator);
    buttons->addWidget(edtReason);
    buttons->addWidget(btnHistory);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Table, 1);
    layout->addWidget(lblDetail);
    layout->addWidget(lblWarning);
    layout->addWidget(lblRecords);
    layout->addWidget(lblStatus);
    const QRect screenRoom = screen()->availableGeometry();
    resize(std::min(kWidth, screenRoom.width() - kFrameRoom), std::min(kHeight, screenRoom.height() - kFrameRoom));

    connect(btnStartAll, &QPushButton::clicked, this, &TfrmBench::btnStartAllClick);
    connect(btnCancelAll, &QPushButton::clicked, this, &TfrmBench::btnCancelAllClick);
    connect(btnHistory, &QPushButton::clicked, this, [this] { setup_.showHistory(); });
    pressOnKey(BenchShortcut::StartAll, this, [this] { return btnStartAll; });
    pressOnKey(BenchShortcut::CancelAll, this, [this] { return btnCancelAll; });
    // The arrow keys choose a line as soon as the bench opens.
    Table->setFocus();
    connect(Table, &BenchTable::startClicked, this, &TfrmBench::startPort);
    connect(Table, &BenchTable::cancelClicked, this, &TfrmBench::cancelPort);
    // The bench chooses a line only with the table's signals blocked: a
    // change that signals is a person's choice.
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this] {
        lineChosen_ = true;
        showDetail();
    });
}

// The pointer leads into rows_ and holds only until takeNews adds a row, which may move them all;
// null for a port without a row.
const BenchRow* TfrmBench::row(const std::string& port) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&port](const BenchRow& r) { return r.port == port; });
    return found == rows_.end() ? nullptr : &*found;
}

// The rows the station sent: each takes the place of its port's row, a new
// port's row goes at the end.
void TfrmBench::takeNews(BenchNews news)
{
    std::vector<std::string> changed;
    for (BenchRow& sent : news.changed) {
        changed.push_back(sent.port);
        const auto found
            = std::find_if(rows_.begin(), rows_.end(), [&sent](const BenchRow& r) { return r.port == sent.port; });
        if (found == rows_.end())
            rows_.push_back(std::move(sent));
        else
            *found = std::move(sent);
    }
    tally_ = news.tally;
    startable_ = news.startable;
    refresh(changed);
}

bool TfrmBench::confirmStart()
{
    // A yes is not remembered, so the next start asks again; only a bench opened confirmed skips
    // the question.
    return setup_.confirmed || setup_.confirmUpdate(this);
}

// Which lines start is the station's to decide, from its rows.
void TfrmBench::btnStartAllClick()
{
    if (!ending_ && startable_ > 0 && confirmStart())
        startOnStation([rows = stationRows_](Station& station) { rows->startAll(station); });
}

void TfrmBench::startPort(const std::string& port)
{
    if (!ending_ && confirmStart())
        startOnStation([rows = stationRows_, port](Station& station) { rows->start(station, {port}); });
}

// While the question was open the bench may have been closed.
void TfrmBench::startOnStation(StationThread::Command start)
{
    if (!ending_)
        station_->post(std::move(start));
}

void TfrmBench::btnCancelAllClick()
{
    // No row is touched here: the lines change once the station sends them back.
    station_->post([](Station& station) { station.cancelAll(); });
}

void TfrmBench::cancelPort(const std::string& port)
{
    station_->post([port](Station& station) { station.cancel(port); });
}

std::vector<std::string> TfrmBench::goingPorts() const
{
    // Taken from the rows as last sent, so a run that has ended stays listed until its row
    // arrives.
    std::vector<std::string> ports;
    for (const BenchRow& r : rows_) {
        if (r.going())
            ports.push_back(r.port);
    }
    return ports;
}

void TfrmBench::chkStartOnPlugToggled(bool on)
{
    if (on && !confirmStart()) {
        // Without the blocker, taking the tick back would call this handler again with false and
        // post a needless command. The station is told nothing, since the switch was off before.
        const QSignalBlocker quiet(chkStartOnPlug);
        chkStartOnPlug->setChecked(false);
        return;
    }
    station_->post([on](Station& station) { station.setStartOnPlug(on); });
}

void TfrmBench::chkSkipCurrentToggled(bool on)
{
    station_->post([on](Station& station) { station.setSkipCurrent(on); });
}

// A history that cannot be written: the update goes on, the bench says so.
void TfrmBench::showWarning(const std::string& warning)
{
    const QString line = qText(warning);
    // Warnings pile up, one to a line, and none is cleared; the same warning sent twice shows
    // twice.
    lblWarning->setText(lblWarning->text().isEmpty() ? line : lblWarning->text() + u'\n' + line);
    lblWarning->show();
}

QString TfrmBench::warningText() const
{
    return lblWarning->text();
}

// Records wait, or those that waited went out: the line says so until the
// next news.
void TfrmBench::showRecordsNews(const RecordsNews& news)
{
    lblRecords->setText(qText(news.line));
    lblRecords->setVisible(!news.line.empty());
}

// A run's record that a full disk lost: the status line says so after the
// runs' tally from now on, its tooltip the whole warning.
void TfrmBench::showRecordLost(const QString& warning)
{
    recordLost_ = warning;
    refresh({});
}

QString TfrmBench::recordsText() const
{
    return lblRecords->isHidden() ? QString() : lblRecords->text();
}

void TfrmBench::refresh(const std::vector<std::string>& changedPorts)
{
    for (const auto& port : changedPorts)
        Table->showRow(*row(port), ending_);
    chooseFirstFailure();
    showDetail();
    btnStartAll->setEnabled(!ending_ && startable_ > 0);
    btnStartAll->setToolTip(startAllTip());
    btnCancelAll->setEnabled(tally_.running > 0 && !ending_);
    chkStartOnPlug->setEnabled(!ending_);
    chkSkipCurrent->setEnabled(!ending_);
    showStatus();
}

// What a screen reader says of each control: the buttons' and switches' own
// words are their names; what they do, and their key, is their description.
// A line of text is read by its words, so what it is goes into its
// description.
void TfrmBench::describeControls()
{
    btnStartAll->setAccessibleDescription(describedWithKey(QStringLiteral("Starts every line whose logger is plugged "
                                                                          "in, has no run going and was not updated "
                                                                          "since it was plugged in."),
        BenchShortcut::StartAll));
    btnCancelAll->setAccessibleDescription(
        describedWithKey(QStringLiteral("Asks every run to stop."), BenchShortcut::CancelAll));
    btnCancelAll->setToolTip(withKey(btnCancelAll->text(), BenchShortcut::CancelAll));
    chkStartOnPlug->setAccessibleDescription(QStringLiteral("A logger plugged in while this is on starts by itself."));
    chkSkipCurrent->setAccessibleDescription(
        QStringLiteral("A module that already runs the image's class and version is left as it is."));
    btnHistory->setAccessibleDescription(QStringLiteral("Shows the update records of this bench."));
    Table->setAccessibleName(QStringLiteral("Logger ports"));
    Table->setAccessibleDescription(
        QStringLiteral("One line per logger port: its state, progress and result. The arrow keys choose a line; %1 "
                       "starts it, %2 cancels its run.")
            .arg(keyName(BenchShortcut::StartLine), keyName(BenchShortcut::CancelLine)));
    lblDetail->setAccessibleDescription(QStringLiteral("The chosen line's port, reason and result."));
    lblStatus->setAccessibleDescription(QStringLiteral("How the bench's runs stand."));
    lblWarning->setAccessibleDescription(QStringLiteral("What the bench could not record; the updates go on."));
    lblRecords->setAccessibleDescription(
        QStringLiteral("Whether the records server can be reached, and how many records wait for it."));
}

// Until a person chooses a line, the first line that failed is chosen, so
// that its reason reads below the table without a click.
void TfrmBench::chooseFirstFailure()
{
    if (lineChosen_)
        return;
    const auto failed = std::find_if(rows_.begin(), rows_.end(), [](const BenchRow& r) { return r.failed(); });
    if (failed == rows_.end())
        return;
    const int line = Table->lineOf(failed->port);
    if (line == Table->currentRow())
        return;
    const QSignalBlocker quiet(Table);
    Table->selectRow(line);
}

// The chosen line's whole port path, then its reason and result.
void TfrmBench::showDetail()
{
    const int chosen = Table->chosenLine();
    const BenchRow* line = chosen < 0 ? nullptr : row(Table->portOf(chosen));
    QString text;
    if (line) {
        text = qText(line->port);
        const std::string result = line->resultLine();
        if (!result.empty())
            text += QStringLiteral(": ") + qText(result);
    }
    if (lblDetail->text() != text)
        lblDetail->setText(text);
}

QString TfrmBench::detailText() const
{
    return lblDetail->text();
}

// Why Start all cannot start anything now, where it cannot; its key where
// it can.
QString TfrmBench::startAllTip() const
{
    if (ending_)
        return {};
    if (startable_ > 0)
        return withKey(btnStartAll->text(), BenchShortcut::StartAll);
    return rows_.empty() ? QString::fromUtf8(kNoLoggerPort)
                         : QStringLiteral("Every logger is being updated already or is unplugged.");
}

void TfrmBench::showStatus()
{
    if (ending_)
        lblStatus->setText(QStringLiteral("Waiting for the runs to end: ") + joined(goingPorts()));
    else
        lblStatus->setText(rows_.empty() ? QString::fromUtf8(kNoLoggerPort) : qText(tally_.text()));
    if (!recordLost_.isEmpty()) {
        lblStatus->setText(lblStatus->text() + QStringLiteral("  ") + QString::fromUtf8(kRecordLostBrief));
        lblStatus->setToolTip(recordLost_);
    }
}

QString TfrmBench::statusText() const
{
    return lblStatus->text();
}

// Closing while runs go asks first; agreed, the station stops and the bench
// closes once the last run has ended.
void TfrmBench::closeEvent(QCloseEvent* event)
{
    if (stopped_ || tally_.running == 0) {
        event->accept();
        emit closed();
        return;
    }
    // The window stays open whatever the answer is; after a yes, the callback in stopRuns closes
    // it. Another try while the bench is ending is ignored without a second question.
    event->ignore();
    if (!ending_ && setup_.prompts->confirm(this, QString::fromUtf8(kBenchCloseQuestion)))
        stopRuns();
}

// Where the bench's settings require the operator's name, it is asked once,
// when the bench first shows, over it.
void TfrmBench::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (operatorAsked_)
        return;
    operatorAsked_ = true;
    QTimer::singleShot(0, this, [this] { setup_.purpose->askOperatorWhereRequired(this); });
}

void TfrmBench::stopRuns(std::function<void()> stopped)
{
    ending_ = true;
    station_->stop([this, stopped = std::move(stopped)] {
        if (!stopped_) {
            stopped_ = true;
            close();
        }
        if (stopped)
            stopped();
    });
    std::vector<std::string> ports;
    for (const BenchRow& r : rows_)
        ports.push_back(r.port);
    refresh(ports);
}

} // namespace zel
