/*
 * Runs the station on a thread of its own and leaves the window to post commands to it.
 * BenchStation moves a StationWorker to that thread; from then on the worker's functions run
 * there, so the station, the rows and changedPorts_ need no lock. Changes go back as copies in
 * calls made on the receiver's thread. open has to be the first command, since the others use
 * station_ without a check, and shutDown the last.
 */
#include "app/bench_station.h"

#include <algorithm>

#include "app/station_notifier.h"

namespace zel {

// The station's side: lives on the station's thread.
class StationWorker final : public QObject, private StationObserver {
public:
    StationWorker(
        BenchStationSetup setup, QObject* receiver, BenchStation::RowsChanged changed, BenchStation::Warned warned)
        : setup_(std::move(setup))
        , receiver_(receiver)
        , changed_(std::move(changed))
        , warned_(std::move(warned))
    {
    }

    void open()
    {
        // Set before the station is built, which is given this setup. The callback and the text
        // are captured by value, so the call can run on the receiver's thread after this function
        // has returned.
        setup_.station.warn = [this](const std::string& warning) {
            QMetaObject::invokeMethod(receiver_, [warned = warned_, warning] { warned(warning); });
        };
        station_ = std::make_unique<Station>(setup_.station, static_cast<StationObserver&>(*this));
        // Set before follow, so that the switch already holds for the loggers present when
        // following begins.
        station_->setStartOnPlug(setup_.startOnPlug);
        station_->follow(std::move(setup_.listPorts), std::move(setup_.portEvents));
        notifier_ = std::make_unique<StationNotifier>(*station_);
        QObject::connect(notifier_.get(), &StationNotifier::handedOver, this, &StationWorker::send);
        // Whatever follow reported came before handedOver was connected, so it is sent here rather
        // than left for the next batch.
        send();
    }

    void start(const std::vector<std::string>& ports)
    {
        for (const auto& port : ports) {
            // A port without a row is skipped, as is one that is unplugged or has a run going.
            const auto found = find(port);
            if (found != rows_.end() && found->startable())
                station_->start(port);
        }
        send();
    }

    void refuse(const std::string& port, const std::string& reason)
    {
        // Unlike start, this makes a row for an unknown port, so the reason has a line to appear
        // on.
        rowOf(port).notStarted = reason;
        send();
    }

    void cancel(const std::vector<std::string>& ports)
    {
        for (const auto& port : ports) {
            if (station_->cancel(port))
                rowOf(port).ending = true;
        }
        send();
    }

    // Every run going now, also one the window has not been told of yet.
    void cancelAll()
    {
        std::vector<std::string> going;
        for (const BenchRow& r : rows_) {
            if (r.going)
                going.push_back(r.port);
        }
        cancel(going);
    }

    void setStartOnPlug(bool on) { station_->setStartOnPlug(on); }
    void setSkipCurrent(bool on) { station_->setSkipCurrent(on); }

    // The notifier stops watching first; the station cancels and waits for its runs.
    void shutDown()
    {
        notifier_.reset();
        station_.reset();
    }

private:
    void runStarted(const RunView& run) override { rowOf(run.port).startRun(); }
    void runEvent(const RunView& run, const WorkerEvent&) override { rowOf(run.port).follow(run); }
    void portPlugged(const std::string& port) override { rowOf(port).plugIn(); }
    void portUnplugged(const std::string& port) override { rowOf(port).plugged = false; }

    std::vector<BenchRow>::iterator find(const std::string& port)
    {
        return std::find_if(rows_.begin(), rows_.end(), [&port](const BenchRow& r) { return r.port == port; });
    }

    // The row of `port`, made when the port is new; it goes to the window
    // with the next batch.
    BenchRow& rowOf(const std::string& port)
    {
        // A port enters the list once per batch, so several events on it send one row, with its
        // latest values. Adding a new row may move rows_, so a reference from an earlier call must
        // not be kept across this one.
        if (std::find(changedPorts_.begin(), changedPorts_.end(), port) == changedPorts_.end())
            changedPorts_.push_back(port);
        const auto found = find(port);
        if (found != rows_.end())
            return *found;
        BenchRow made;
        made.port = port;
        rows_.push_back(std::move(made));
        return rows_.back();
    }

    // The rows that changed go to the window; nothing changed, the window
    // is not woken.
    void send()
    {
        const std::size_t active = station_->active();
        // The count is compared as well, so a change in it reaches the window even when no row
        // changed; the list of rows is then empty.
        if (changedPorts_.empty() && active == sentActive_)
            return;
        sentActive_ = active;
        std::vector<BenchRow> rows;
        for (const auto& port : changedPorts_)
            rows.push_back(*find(port));
        changedPorts_.clear();
        // The rows are moved into the call, and the window never reads rows_ itself.
        QMetaObject::invokeMethod(
            receiver_, [changed = changed_, rows = std::move(rows), active] { changed(rows, active); });
    }

    BenchStationSetup setup_;
    QObject* receiver_;
    BenchStation::RowsChanged changed_;
    BenchStation::Warned warned_;
    std::vector<BenchRow> rows_; // in the order the ports came
    std::vector<std::string> changedPorts_;
    std::size_t sentActive_ = 0; // the runs going, as the window was last told
    std::unique_ptr<Station> station_;
    std::unique_ptr<StationNotifier> notifier_;
};

BenchStation::BenchStation(BenchStationSetup setup, QObject* receiver, RowsChanged changed, Warned warned)
    : worker_(std::make_unique<StationWorker>(std::move(setup), receiver, std::move(changed), std::move(warned)))
{
    thread_.setObjectName(QStringLiteral("station"));
    worker_->moveToThread(&thread_);
    thread_.start();
    // The station and its notifier are made by open on the new thread, not in the worker's
    // constructor, which runs on the caller's. The notifier is a QObject and belongs to the thread
    // that creates it.
    post([](StationWorker& worker) { worker.open(); });
}

BenchStation::~BenchStation()
{
    // Blocks the caller until the runs have ended, after the commands posted earlier have been
    // carried out. It must not be called from the station's thread, which would wait for itself.
    QMetaObject::invokeMethod(
        worker_.get(), [worker = worker_.get()] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    // The thread has to be over before the members go: worker_ is destroyed first, then thread_,
    // and a QThread must not be destroyed while it runs.
    thread_.wait();
}

template <class Command> void BenchStation::post(Command command)
{
    // The command is copied into the call, and the callers capture their arguments by value,
    // because it runs after they have returned. Calls from one thread are carried out in the order
    // posted.
    QMetaObject::invokeMethod(worker_.get(), [worker = worker_.get(), command] { command(*worker); });
}

void BenchStation::start(const std::vector<std::string>& ports)
{
    post([ports](StationWorker& worker) { worker.start(ports); });
}

void BenchStation::refuse(const std::string& port, const std::string& reason)
{
    post([port, reason](StationWorker& worker) { worker.refuse(port, reason); });
}

void BenchStation::cancel(const std::vector<std::string>& ports)
{
    post([ports](StationWorker& worker) { worker.cancel(ports); });
}

void BenchStation::cancelAll()
{
    post([](StationWorker& worker) { worker.cancelAll(); });
}

void BenchStation::setStartOnPlug(bool on)
{
    post([on](StationWorker& worker) { worker.setStartOnPlug(on); });
}

void BenchStation::setSkipCurrent(bool on)
{
    post([on](StationWorker& worker) { worker.setSkipCurrent(on); });
}

} // namespace zel
