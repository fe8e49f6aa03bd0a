// zel-startup-probe: the start of zel-update, for the start-up benchmark
// (bench/startup_bench). It creates the windows exactly as zel-update does
// and, when the main window has been painted for the first time, writes
// "shown" on a line of standard output and ends. The benchmark times the
// process from its start to that line.

#include <QApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>

#include "app/init_forms.h"

namespace {

// Ends the program at the first paint of the window it watches.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::puts("shown");
            std::fflush(stdout);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const auto frmMain = zel::createProgramForms();
    FirstPaint firstPaint;
    frmMain->installEventFilter(&firstPaint);
    frmMain->show();
    return application.exec();
}
