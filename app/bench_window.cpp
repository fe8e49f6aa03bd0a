#include "app/bench_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/bench_table.h"
#include "app/program_icon.h"
#include "app/station_notifier.h"
#include "link/serial_port.h"

namespace zel {

const char* const kBenchCloseQuestion
    = "Loggers are being updated!\r\nDo you really cancel every update and close the bench ?";
const char* const kPortInMainWindow
    = "The main window is updating the logger on this port: wait for its end, then press Start.";

namespace {

const QString kBenchTitle = QStringLiteral("ZEL WiFi-520R2 Firmware Update - Bench");

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

template <class Control> Control* named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QString joined(const std::vector<std::string>& ports)
{
    QStringList names;
    for (const auto& port : ports)
        names << qText(port);
    return names.join(QStringLiteral(", "));
}

} // namespace

TfrmBench::TfrmBench(BenchSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , setup_(std::move(setup))
{
    createControls();
    StationSetup station = setup_.station;
    station.warn = [this](const std::string& warning) { showWarning(warning); };
    station_ = std::make_unique<Station>(std::move(station), static_cast<StationObserver&>(*this));
    station_->setStartOnPlug(setup_.confirmed);
    chkStartOnPlug->setChecked(setup_.confirmed);
    connect(chkStartOnPlug, &QCheckBox::toggled, this, &TfrmBench::chkStartOnPlugToggled);
    station_->follow(std::move(setup_.listPorts), std::move(setup_.portEvents));
    notifier_ = std::make_unique<StationNotifier>(*station_);
    connect(notifier_.get(), &StationNotifier::handedOver, this, &TfrmBench::onHandedOver);
    refresh();
}

TfrmBench::~TfrmBench() = default;

void TfrmBench::createControls()
{
    setObjectName(QStringLiteral("frmBench"));
    setWindowTitle(kBenchTitle);
    setWindowIcon(programIcon());
    btnStartAll = named(new QPushButton(QStringLiteral("Start all"), this), "btnStartAll");
    btnCancelAll = named(new QPushButton(QStringLiteral("Cancel all"), this), "btnCancelAll");
    chkStartOnPlug = named(
        new QCheckBox(QStringLiteral("Start each logger as soon as it is plugged in"), this), "chkStartOnPlug");
    btnHistory = named(new QPushButton(QStringLiteral("History"), this), "btnHistory");
    Table = new BenchTable(this);
    lblWarning = named(new QLabel(this), "lblWarning");
    lblWarning->setWordWrap(true);
    lblWarning->hide();
    lblStatus = named(new QLabel(this), "lblStatus");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnStartAll);
    buttons->addWidget(btnCancelAll);
    buttons->addSpacing(16);
    buttons->addWidget(chkStartOnPlug);
    buttons->addStretch(1);
    buttons->addWidget(btnHistory);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Table, 1);
    layout->addWidget(lblWarning);
    layout->addWidget(lblStatus);
    resize(1200, 400);

    connect(btnStartAll, &QPushButton::clicked, this, &TfrmBench::btnStartAllClick);
    connect(btnCancelAll, &QPushButton::clicked, this, &TfrmBench::btnCancelAllClick);
    connect(btnHistory, &QPushButton::clicked, this, [this] { setup_.showHistory(); });
    connect(Table, &BenchTable::startClicked, this, &TfrmBench::startPort);
    connect(Table, &BenchTable::cancelClicked, this, &TfrmBench::cancelPort);
}

std::size_t TfrmBench::runsGoing() const
{
    return station_->active();
}

const BenchRow* TfrmBench::row(const std::string& port) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&port](const BenchRow& r) { return r.port == port; });
    return found == rows_.end() ? nullptr : &*found;
}

// The row of `port`, made when the port is new; its line is drawn anew at the
// next refresh.
BenchRow& TfrmBench::rowOf(const std::string& port)
{
    markChanged(port);
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&port](const BenchRow& r) { return r.port == port; });
    if (found != rows_.end())
        return *found;
    BenchRow made;
    made.port = port;
    rows_.push_back(std::move(made));
    return rows_.back();
}

void TfrmBench::markChanged(const std::string& port)
{
    if (std::find(changed_.begin(), changed_.end(), port) == changed_.end())
        changed_.push_back(port);
}

void TfrmBench::runStarted(const StationRun& run)
{
    rowOf(run.port()).startRun();
}

void TfrmBench::runEvent(const StationRun& run, const WorkerEvent&)
{
    rowOf(run.port()).follow(run);
}

void TfrmBench::portPlugged(const std::string& port)
{
    rowOf(port).plugIn();
}

void TfrmBench::portUnplugged(const std::string& port)
{
    rowOf(port).plugged = false;
}

bool TfrmBench::confirmStart()
{
    return setup_.confirmed || setup_.confirmUpdate(this);
}

void TfrmBench::btnStartAllClick()
{
    std::vector<std::string> ports;
    for (const BenchRow& r : rows_) {
        if (r.startable() && !r.updated())
            ports.push_back(r.port);
    }
    if (!ending_ && !ports.empty() && confirmStart())
        startRuns(ports);
}

void TfrmBench::startPort(const std::string& port)
{
    const BenchRow* found = row(port);
    if (!ending_ && found != nullptr && found->startable() && confirmStart())
        startRuns({port});
}

// Starts the ports that may still start: while the question was open, runs
// went on, loggers came and went, and the bench may have been closed.
void TfrmBench::startRuns(const std::vector<std::string>& ports)
{
    const std::string inUse = setup_.portInUse();
    for (const auto& port : ports) {
        BenchRow& r = rowOf(port);
        if (ending_ || !r.startable())
            continue;
        if (!inUse.empty() && portDevicePath(inUse) == portDevicePath(port))
            r.notStarted = kPortInMainWindow;
        else
            station_->start(port);
    }
    refresh();
}

void TfrmBench::btnCancelAllClick()
{
    cancelRuns(goingPorts());
}

void TfrmBench::cancelPort(const std::string& port)
{
    cancelRuns({port});
}

void TfrmBench::cancelRuns(const std::vector<std::string>& ports)
{
    for (const auto& port : ports) {
        if (station_->cancel(port))
            rowOf(port).ending = true;
    }
    refresh();
}

std::vector<std::string> TfrmBench::goingPorts() const
{
    std::vector<std::string> ports;
    for (const BenchRow& r : rows_) {
        if (r.going)
            ports.push_back(r.port);
    }
    return ports;
}

void TfrmBench::chkStartOnPlugToggled(bool on)
{
    if (on && !confirmStart()) {
        const QSignalBlocker quiet(chkStartOnPlug);
        chkStartOnPlug->setChecked(false);
        return;
    }
    station_->setStartOnPlug(on);
}

void TfrmBench::onHandedOver()
{
    refresh();
    if (ending_ && station_->active() == 0)
        close();
}

// A history that cannot be written: the update goes on, the bench says so.
void TfrmBench::showWarning(const std::string& warning)
{
    const QString line = qText(warning);
    lblWarning->setText(lblWarning->text().isEmpty() ? line : lblWarning->text() + u'\n' + line);
    lblWarning->show();
}

QString TfrmBench::warningText() const
{
    return lblWarning->text();
}

void TfrmBench::refresh()
{
    for (const auto& port : changed_)
        Table->showRow(*row(port), ending_);
    changed_.clear();
    const bool going = station_->active() > 0;
    btnStartAll->setEnabled(!ending_);
    btnCancelAll->setEnabled(going && !ending_);
    chkStartOnPlug->setEnabled(!ending_);
    showStatus();
}

void TfrmBench::showStatus()
{
    if (ending_) {
        lblStatus->setText(QStringLiteral("Waiting for the runs to end: ") + joined(goingPorts()));
        return;
    }
    int updated = 0;
    int failed = 0;
    for (const BenchRow& r : rows_) {
        updated += r.state() == RowState::Succeeded ? 1 : 0;
        failed += r.state() == RowState::Failed || r.state() == RowState::Cancelled ? 1 : 0;
    }
    lblStatus->setText(QStringLiteral("%1 running, %2 updated, %3 failed or cancelled")
                           .arg(station_->active())
                           .arg(updated)
                           .arg(failed));
}

QString TfrmBench::statusText() const
{
    return lblStatus->text();
}

// Closing while runs go asks first; agreed, every run is cancelled and the
// bench closes once the last has ended.
void TfrmBench::closeEvent(QCloseEvent* event)
{
    if (station_->active() == 0) {
        event->accept();
        emit closed();
        return;
    }
    event->ignore();
    if (ending_ || !setup_.prompts->confirm(this, QString::fromUtf8(kBenchCloseQuestion)))
        return;
    ending_ = true;
    station_->setStartOnPlug(false);
    for (const BenchRow& r : rows_)
        markChanged(r.port);
    cancelRuns(goingPorts());
    // The runs may all have ended while the question was open.
    if (station_->active() == 0)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace zel
