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
    chkStartOnPlug->setChecked(setup_.confirmed);
    connect(chkStartOnPlug, &QCheckBox::toggled, this, &TfrmBench::chkStartOnPlugToggled);
    connect(chkSkipCurrent, &QCheckBox::toggled, this, &TfrmBench::chkSkipCurrentToggled);
    station_ = std::make_unique<BenchStation>(
        BenchStationSetup{setup_.station, std::move(setup_.listPorts), std::move(setup_.portEvents), setup_.confirmed},
        this, [this](const std::vector<BenchRow>& changed, std::size_t active) { takeRows(changed, active); },
        [this](const std::string& warning) { showWarning(warning); });
    refresh({});
}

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
    buttons->addWidget(chkSkipCurrent);
    buttons->addStretch(1);
    buttons->addWidget(btnHistory);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Table, 1);
    layout->addWidget(lblWarning);
    layout->addWidget(lblStatus);
    resize(1440, 400);

    connect(btnStartAll, &QPushButton::clicked, this, &TfrmBench::btnStartAllClick);
    connect(btnCancelAll, &QPushButton::clicked, this, &TfrmBench::btnCancelAllClick);
    connect(btnHistory, &QPushButton::clicked, this, [this] { setup_.showHistory(); });
    connect(Table, &BenchTable::startClicked, this, &TfrmBench::startPort);
    connect(Table, &BenchTable::cancelClicked, this, &TfrmBench::cancelPort);
}

const BenchRow* TfrmBench::row(const std::string& port) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&port](const BenchRow& r) { return r.port == port; });
    return found == rows_.end() ? nullptr : &*found;
}

// The rows the station sent: each takes the place of its port's row, a new
// port's row goes at the end.
void TfrmBench::takeRows(const std::vector<BenchRow>& changed, std::size_t active)
{
    for (const BenchRow& sent : changed) {
        const auto found
            = std::find_if(rows_.begin(), rows_.end(), [&sent](const BenchRow& r) { return r.port == sent.port; });
        if (found == rows_.end())
            rows_.push_back(sent);
        else
            *found = sent;
    }
    active_ = active;
    refresh(changed);
    if (ending_ && active_ == 0)
        close();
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

// While the question was open the bench may have been closed; the station
// starts only the ports that may still start.
void TfrmBench::startRuns(const std::vector<std::string>& ports)
{
    if (ending_)
        return;
    const std::string inUse = setup_.portInUse();
    std::vector<std::string> starting;
    for (const auto& port : ports) {
        if (!inUse.empty() && portDevicePath(inUse) == portDevicePath(port))
            station_->refuse(port, kPortInMainWindow);
        else
            starting.push_back(port);
    }
    station_->start(starting);
}

void TfrmBench::btnCancelAllClick()
{
    station_->cancelAll();
}

void TfrmBench::cancelPort(const std::string& port)
{
    station_->cancel({port});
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

void TfrmBench::chkSkipCurrentToggled(bool on)
{
    station_->setSkipCurrent(on);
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

void TfrmBench::refresh(const std::vector<BenchRow>& changed)
{
    for (const BenchRow& r : changed)
        Table->showRow(r, ending_);
    btnStartAll->setEnabled(!ending_);
    btnCancelAll->setEnabled(active_ > 0 && !ending_);
    chkStartOnPlug->setEnabled(!ending_);
    chkSkipCurrent->setEnabled(!ending_);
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
    lblStatus->setText(
        QStringLiteral("%1 running, %2 updated, %3 failed or cancelled").arg(active_).arg(updated).arg(failed));
}

QString TfrmBench::statusText() const
{
    return lblStatus->text();
}

// Closing while runs go asks first; agreed, every run is cancelled and the
// bench closes once the last has ended.
void TfrmBench::closeEvent(QCloseEvent* event)
{
    if (active_ == 0) {
        event->accept();
        emit closed();
        return;
    }
    event->ignore();
    if (ending_ || !setup_.prompts->confirm(this, QString::fromUtf8(kBenchCloseQuestion)))
        return;
    ending_ = true;
    station_->setStartOnPlug(false);
    station_->cancelAll();
    refresh(rows_);
    // The runs may all have ended while the question was open.
    if (active_ == 0)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

} // namespace zel
