#include "app/station_thread.h"

#include <QTimer>

#include <utility>
#include <vector>

#include "app/station_notifier.h"

namespace zel {

// The station's end of the thread: made on the GUI thread, moved to the
// station's thread, and used only there from then on.
class StationHost final : public QObject {
public:
    StationHost(Session& session, StationThreadSetup setup, std::unique_ptr<StationSide> side, QObject* receiver,
        StationThread::Warned warned)
        : session_(session)
        , setup_(std::move(setup))
        , side_(std::move(side))
        , receiver_(receiver)
        , warned_(std::move(warned))
    {
    }

    void open()
    {
        setup_.station.warn = [this](const std::string& warning) {
            QMetaObject::invokeMethod(receiver_, [warned = warned_, warning] { warned(warning); });
        };
        station_ = &session_.openStation(setup_.station, *side_);
        station_->setStartOnPlug(setup_.startOnPlug);
        if (setup_.listPorts)
            station_->follow(std::move(setup_.listPorts), std::move(setup_.portEvents));
        notifier_ = std::make_unique<StationNotifier>(*station_);
        QObject::connect(notifier_.get(), &StationNotifier::handedOver, this, &StationHost::changed);
        ticker_ = new QTimer(this);
        QObject::connect(ticker_, &QTimer::timeout, this, &StationHost::moved);
        lookAgain_ = new QTimer(this);
        lookAgain_->setSingleShot(true);
        QObject::connect(lookAgain_, &QTimer::timeout, this, &StationHost::changed);
        changed();
    }

    void carryOut(const StationThread::Command& command)
    {
        command(*station_);
        moved();
    }

    void stop(std::function<void()> stopped)
    {
        if (stopped)
            stopped_.push_back(std::move(stopped));
        station_->stop(StopMode::CancelAll);
        moved();
    }

    // Nothing wakes the host any more; the station's end stops it and waits
    // for its runs.
    void shutDown()
    {
        ticker_->stop();
        lookAgain_->stop();
        notifier_.reset();
        session_.closeStation(*std::exchange(station_, nullptr));
    }

private:
    // The runs' values may have moved without an event.
    void moved()
    {
        side_->refresh(*station_);
        changed();
    }

    void changed()
    {
        side_->send(*station_);
        if (side_->counting() && !ticker_->isActive())
            ticker_->start(Station::kTick);
        else if (!side_->counting())
            ticker_->stop();
        reportStopped();
    }

    // A stop is over once its last run has ended, or its deadline has
    // passed; until then the host looks again when the station says.
    void reportStopped()
    {
        if (stopped_.empty())
            return;
        if (!station_->stopOver()) {
            lookAgain_->start(station_->lookAgainIn());
            return;
        }
        lookAgain_->stop();
        for (auto& stopped : std::exchange(stopped_, {}))
            QMetaObject::invokeMethod(receiver_, std::move(stopped));
    }

    Session& session_;
    StationThreadSetup setup_;
    std::unique_ptr<StationSide> side_; // goes after the station it observes
    QObject* receiver_;
    StationThread::Warned warned_;
    Station* station_ = nullptr; // the session's, open from open() to shutDown()
    std::unique_ptr<StationNotifier> notifier_;
    QTimer* ticker_ = nullptr;
    QTimer* lookAgain_ = nullptr; // runs while a stop waits for the runs' ends
    std::vector<std::function<void()>> stopped_;
};

StationThread::StationThread(
    Session& session, StationThreadSetup setup, std::unique_ptr<StationSide> side, QObject* receiver, Warned warned)
    : host_(std::make_unique<StationHost>(session, std::move(setup), std::move(side), receiver, std::move(warned)))
{
    thread_.setObjectName(QStringLiteral("station"));
    host_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(host_.get(), [host = host_.get()] { host->open(); });
}

StationThread::~StationThread()
{
    QMetaObject::invokeMethod(
        host_.get(), [host = host_.get()] { host->shutDown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void StationThread::post(Command command)
{
    QMetaObject::invokeMethod(
        host_.get(), [host = host_.get(), command = std::move(command)] { host->carryOut(command); });
}

void StationThread::stop(std::function<void()> stopped)
{
    QMetaObject::invokeMethod(
        host_.get(), [host = host_.get(), stopped = std::move(stopped)]() mutable { host->stop(std::move(stopped)); });
}

} // namespace zel
