/*
 * Builds the main window with its secondary windows and port watch; createProgramForms turns the
 * start request into a StartUp and leaves the building to createForms.
 */
#include "app/init_forms.h"

#include <QApplication>

#include "app/info_dialog.h"
#include "app/message_dialog.h"
#include "app/port_monitor.h"
#include "app/protocol_window.h"

namespace zel {

std::unique_ptr<TfrmMain> createForms(StartUp startUp)
{
    auto frmMain = std::make_unique<TfrmMain>(std::move(startUp));
    auto* frmInfo = new TfrmInfo(frmMain.get());
    auto* frmProtocol = new TfrmProtocol(frmMain.get());
    auto* frmMessage = new TfrmMessage(frmMain.get());
    // Must precede the event loop: the main window's idle handler runs once and never shows the
    // report window if it is still null then.
    frmMain->setSecondaryWindows(frmInfo, frmProtocol, frmMessage);
    auto* ports = new PortMonitor(frmMain.get());
    QObject::connect(ports, &PortMonitor::portChanged, frmMain.get(), &TfrmMain::onDeviceChange);
    return frmMain;
}

std::unique_ptr<TfrmMain> createProgramForms(const StartRequest& start, Clock& clock)
{
    StartUp startUp;
    startUp.arguments = QApplication::arguments().mid(1);
    // Only the address is kept, so the clock must outlive the window.
    startUp.clock = &clock;
    if (!start.historyDb.empty())
        startUp.historyPath = start.historyDb;
    // Ports given on the command line are the bench's: no port comes or goes.
    if (!start.bench.ports.empty()) {
        // Captured by copy, since the bench may list its ports after `start` is gone.
        startUp.benchPorts = [ports = start.bench.ports] { return ports; };
        startUp.openPortEvents = [] { return std::unique_ptr<PortEventSource>(); };
    }
    startUp.benchConfirmed = start.bench.confirmed;
    return createForms(std::move(startUp));
}

} // namespace zel
