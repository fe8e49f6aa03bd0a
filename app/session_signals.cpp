#include "app/session_signals.h"

#include <QSocketNotifier>

#include <csignal>

#include "station/signal_flag.h"

namespace zel {
namespace {

// The handlers' flag lives as long as the program: a signal may come at any
// moment, also while the windows go.
SignalFlag& sessionEnd()
{
    static SignalFlag flag;
    return flag;
}

} // namespace

SessionSignals::SessionSignals(QObject* parent)
    : QObject(parent)
    , notifier_(std::make_unique<QSocketNotifier>(sessionEnd().descriptor(), QSocketNotifier::Read))
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        raiseOnSignal(signal, sessionEnd());
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        notifier_->setEnabled(false);
        emit ended();
    });
}

SessionSignals::~SessionSignals() = default;

} // namespace zel
