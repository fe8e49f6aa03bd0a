// zel-update: updates the firmware of the radio module in a data logger
// attached by USB. The window of the update; the job itself runs in a worker
// thread of the module update.

#include <QApplication>

#include <cstdlib>

#include "app/init_forms.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const auto frmMain = zel::createProgramForms();
    frmMain->show();
    const int status = application.exec();
    // The user closed the window during a job and chose not to wait for it:
    // end the program without tearing down what the worker still uses.
    if (frmMain->jobRunning())
        std::quick_exit(status);
    return status;
}
