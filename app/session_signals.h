#pragma once
// The signals that end the window's session from outside: SIGTERM (a logout,
// a shutdown), SIGINT (Ctrl+C in the terminal it was started from) and SIGHUP
// (that terminal closed). Each raises a flag (station/signal_flag.h) whose
// descriptor the event loop watches, so the window hears of it on the GUI
// thread, never inside the handler, and stops every run of the program
// without asking (TfrmMain::stopAll).

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace zel {

class SessionSignals : public QObject {
    Q_OBJECT
public:
    // From now on the three signals raise ended(), once.
    explicit SessionSignals(QObject* parent = nullptr);
    ~SessionSignals() override;

signals:
    void ended();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zel
