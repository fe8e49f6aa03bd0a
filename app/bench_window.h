#pragma once
// The bench: every logger port at once, where technicians work. One line per
// logger port present now and plugged in later (app/bench_table.h), each with
// its own run on the station of the core (station/station.h), which the window
// only draws.
//
//   Start all      starts every line whose logger is plugged in, has no run
//                  going and was not updated since it was plugged in
//   Cancel all     asks every run to stop; each line says "ending" until its
//                  run has ended
//   Start, Cancel  the same for one line
//   "Start each logger as soon as it is plugged in"
//                  the station starts a run for every logger plugged in from
//                  then on
//   "Skip a module that already runs the image's version"
//                  a run started from then on ends with success and "already
//                  up to date" where the module runs the chosen image's class
//                  and version, without programming it again
//
// The question whether the logger's measurements are saved is asked once for
// each start a person makes: once for Start all, once for a line's Start,
// once when the switch is turned on (for every logger plugged in while it
// stays on); never when the bench was opened confirmed (--yes), which also
// starts every port at once and turns the switch on. A port that the main
// window's run holds is not started: its line says why, and the other lines
// go on; a port busy elsewhere fails in its run with the reason.
//
// Every run leaves its update record in the program's history. Closing the
// bench while runs go asks first; if the technician agrees, every run is
// cancelled and the bench stays open, saying which ports are still ending,
// until the last run has ended. The station runs on a thread of its own
// (app/bench_station.h) and sends the rows that changed; the window only
// draws them and never waits for a run or a record.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bench_row.h"
#include "app/bench_station.h"
#include "app/user_prompts.h"
#include "link/port_events.h"
#include "station/station.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace zel {

class BenchTable;

struct BenchSetup {
    StationSetup station; // the runs' request and history; the bench shows the history's warnings
    Station::PortList listPorts; // the logger ports present now
    std::unique_ptr<PortEventSource> portEvents; // ports plugged in and removed; none: the list stays
    bool confirmed = false; // the measurements are saved: start at once, on every plug-in, never ask
    std::shared_ptr<UserPrompts> prompts; // asks before closing during runs
    std::function<bool(QWidget* parent)> confirmUpdate; // the question before an update; true: go on
    std::function<std::string()> portInUse; // the port the main window's run holds; empty: none
    std::function<void()> showHistory; // Info > History
};

class TfrmBench : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBench(BenchSetup setup, QWidget* parent = nullptr);
    ~TfrmBench() override; // cancels every run still going and waits for it

    void btnStartAllClick();
    void btnCancelAllClick();
    void startPort(const std::string& port);
    void cancelPort(const std::string& port);
    void chkStartOnPlugToggled(bool on);
    void chkSkipCurrentToggled(bool on);

    // Runs whose end has not been drawn yet.
    std::size_t runsGoing() const { return active_; }
    // Closing was agreed to: the bench waits for its runs to end.
    bool isEnding() const { return ending_; }
    const BenchRow* row(const std::string& port) const;
    BenchTable& table() const { return *Table; }
    QString statusText() const;
    QString warningText() const;

signals:
    // The bench was closed; no run goes any more.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void takeRows(const std::vector<BenchRow>& changed, std::size_t active);
    bool confirmStart();
    void startRuns(const std::vector<std::string>& ports);
    std::vector<std::string> goingPorts() const;
    void showWarning(const std::string& warning);
    void refresh(const std::vector<BenchRow>& changed);
    void showStatus();

    BenchSetup setup_;
    std::vector<BenchRow> rows_; // as the station last sent them, in the order the ports came
    std::size_t active_ = 0; // runs going, as the station last said
    bool ending_ = false;
    std::unique_ptr<BenchStation> station_;

    QPushButton* btnStartAll = nullptr;
    QPushButton* btnCancelAll = nullptr;
    QCheckBox* chkStartOnPlug = nullptr;
    QCheckBox* chkSkipCurrent = nullptr;
    QPushButton* btnHistory = nullptr;
    BenchTable* Table = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblWarning = nullptr;
};

// The question before closing the bench while runs go.
extern const char* const kBenchCloseQuestion;
// Why a line's Start did not start while the main window's run holds the port.
extern const char* const kPortInMainWindow;

} // namespace zel
