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
// The buttons work from the keyboard too (app/bench_keys.h): the arrow keys
// choose a line, Enter starts it and Delete cancels it, Ctrl+Enter is Start
// all and Ctrl+Delete Cancel all.
//
// The question whether the logger's measurements are saved is asked once for
// each start a person makes: once for Start all, once for a line's Start,
// once when the switch is turned on (for every logger plugged in while it
// stays on); never when the bench was opened confirmed (--yes), which also
// starts every port at once and turns the switch on. A port that the main
// window's run holds is not started, nor does the main window start on a
// port the bench updates (station/port_claims.h): the line says why, and the
// other lines go on; a port busy elsewhere fails in its run with the reason.
//
// The top row also shows who runs the updates and why (app/run_purpose.h):
// the operator's name, which opens the operator dialog when clicked, and the
// reason field; the bench asks for the name when it first shows. With what
// the bench's settings require missing (station/update_rules.h), no line
// starts: each says "not started" with why.
//
// Below the table the chosen line shows its whole port path and its reason
// and result; until a person chooses a line, the first line that failed is
// chosen.
//
// Every run leaves its update record in the program's history; above the
// status line the bench says when the records server cannot be reached and
// how many records wait, and once they went out, how many. Closing the
// bench while runs go asks first; if the technician agrees, the bench's
// station stops: every run is cancelled and the bench stays open, saying
// which ports are still ending, until the last run has ended. The station
// runs on a thread of its own (app/station_thread.h) with the bench's rows
// (app/bench_rows.h), which decide which lines may start, and sends the rows
// that changed; the window only draws them and never waits for a run or a
// record.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bench_row.h"
#include "app/bench_rows.h"
#include "app/run_purpose.h"
#include "app/station_thread.h"
#include "app/user_prompts.h"
#include "link/port_events.h"
#include "station/session.h"
#include "station/station.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zel {

class BenchTable;

struct BenchWindowSetup {
    Session* session = nullptr; // the program's, which opens the bench's station
    // The runs' request; the bench shows the history's warnings.
    StationSetup station;
    Station::PortList listPorts; // the logger ports present now
    std::unique_ptr<PortEventSource> portEvents; // ports plugged in and removed; none: the list stays
    bool confirmed = false; // the measurements are saved: start at once, on every plug-in, never ask
    std::shared_ptr<UserPrompts> prompts; // asks before closing during runs
    std::function<bool(QWidget* parent)> confirmUpdate; // the question before an update; true: go on
    std::function<void()> showHistory; // Info > History
    RunPurposeKeeper* purpose = nullptr; // the program's operator and reason
};

class TfrmBench : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBench(BenchWindowSetup setup, QWidget* parent = nullptr);
    ~TfrmBench() override; // cancels every run still going and waits for it

    void btnStartAllClick();
    void btnCancelAllClick();
    void startPort(const std::string& port);
    void cancelPort(const std::string& port);
    void chkStartOnPlugToggled(bool on);
    void chkSkipCurrentToggled(bool on);
    // The records sender's news (records_server/sender_news.h).
    void showRecordsNews(const RecordsNews& news);
    // The warning of a run's record that a full disk lost (history/
    // update_history.h: recordLostWarning).
    void showRecordLost(const QString& warning);

    // Stops the bench's station without asking: no run starts any more,
    // every run is cancelled, and the bench closes once the last has ended;
    // then `stopped`, if given.
    void stopRuns(std::function<void()> stopped = {});

    // Runs whose end has not been drawn yet.
    std::size_t runsGoing() const { return static_cast<std::size_t>(tally_.running); }
    // Closing was agreed to: the bench waits for its runs to end.
    bool isEnding() const { return ending_; }
    const BenchRow* row(const std::string& port) const;
    BenchTable& table() const { return *Table; }
    QString statusText() const;
    QString warningText() const;
    // What the status line says of the records server; empty when nothing.
    QString recordsText() const;
    // What the area below the table says of the chosen line.
    QString detailText() const;

signals:
    // The bench was closed; no run goes any more.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void describeControls();
    void takeNews(BenchNews news);
    bool confirmStart();
    void startOnStation(StationThread::Command start);
    std::vector<std::string> goingPorts() const;
    void showWarning(const std::string& warning);
    // Draws the rows of `changedPorts` anew, and what depends on all rows.
    void refresh(const std::vector<std::string>& changedPorts);
    void showStatus();
    QString startAllTip() const;
    void chooseFirstFailure();
    void showDetail();

    BenchWindowSetup setup_;
    std::vector<BenchRow> rows_; // as the station last sent them, in the order the ports came
    RunTally tally_; // the station's runs, as it last said
    int startable_ = 0; // the lines Start all would start, as the station last said
    bool ending_ = false; // the station stops
    bool stopped_ = false; // its last run has ended
    bool lineChosen_ = false; // a person chose a line: the bench no longer chooses the first failure
    bool operatorAsked_ = false; // the bench asked for the name when it first showed
    BenchRows* stationRows_ = nullptr; // the rows on the station's thread; used only there
    std::unique_ptr<StationThread> station_;

    QPushButton* btnStartAll = nullptr;
    QPushButton* btnCancelAll = nullptr;
    QCheckBox* chkStartOnPlug = nullptr;
    QCheckBox* chkSkipCurrent = nullptr;
    QPushButton* btnHistory = nullptr;
    QPushButton* btnOperator = nullptr;
    QLineEdit* edtReason = nullptr;
    BenchTable* Table = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblWarning = nullptr;
    QString recordLost_; // the warning of the last record a full disk lost; empty: none
    QLabel* lblRecords = nullptr;
    QLabel* lblDetail = nullptr;
};

// The question before closing the bench while runs go.
extern const char* const kBenchCloseQuestion;
// What the bench's station says of a port it updates when the main window
// wants to start there.
extern const char* const kPortInBench;
// What an empty bench says, in its status line and on Start all.
extern const char* const kNoLoggerPort;

} // namespace zel
