/*
 * Turns a post into a queued call that carries its own copies of handler and event.
 */
#include "app/qt_event_sink.h"

#include <QMetaObject>

namespace zel {

QtEventSink::QtEventSink(QObject* receiver, Handler handler)
    : receiver_(receiver)
    , handler_(std::move(handler))
{
}

void QtEventSink::post(WorkerEvent event)
{
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr)
        return;
    // Queued even on the receiver's own thread, so the handler never runs under the lock.
    QMetaObject::invokeMethod(
        receiver_, [handler = handler_, event = std::move(event)] { handler(event); }, Qt::QueuedConnection);
}

void QtEventSink::detach()
{
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

} // namespace zel
