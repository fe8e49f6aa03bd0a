#pragma once
// The window's end of the worker's events. The worker posts from its own
// thread; each event is queued onto the thread of the receiving window and
// handed to the handler there, one at a time and in posting order. Posting
// never waits for the window. Once the window detaches (when it is destroyed)
// further events are dropped, and events still queued for it are discarded
// with it.

#include <QObject>

#include <functional>
#include <mutex>

#include "link/worker_events.h"

namespace zel {

class QtEventSink final : public EventSink {
public:
    using Handler = std::function<void(const WorkerEvent&)>;

    // handler runs on receiver's thread, and only while receiver exists.
    QtEventSink(QObject* receiver, Handler handler);

    void post(WorkerEvent event) override;
    // From now on events are dropped. Called by the receiver before it goes.
    void detach();

private:
    std::mutex mutex_; // detach waits for a post under way, so none reaches a receiver that is gone
    QObject* receiver_;
    Handler handler_;
};

} // namespace zel
