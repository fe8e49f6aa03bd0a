#include "app/init_forms.h"

#include <QApplication>

#include "app/info_dialog.h"
#include "app/message_dialog.h"
#include "app/options.h"
#include "app/port_monitor.h"
#include "app/protocol_window.h"

namespace zel {

namespace {

std::optional<std::string> valueOption(const QStringList& arguments, const QString& name)
{
    const auto value = readValueOption(arguments, name);
    return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
}

} // namespace

std::unique_ptr<TfrmMain> createForms(StartUp startUp, SessionSetup session)
{
    session.records.urlOption = valueOption(startUp.arguments, QStringLiteral("--records-url"));
    session.records.bench = valueOption(startUp.arguments, QStringLiteral("--bench-name")).value_or(std::string());
    auto frmMain = std::make_unique<TfrmMain>(std::move(startUp), std::make_unique<Session>(std::move(session)));
    auto* frmInfo = new TfrmInfo(frmMain.get());
    auto* frmProtocol = new TfrmProtocol(frmMain.get());
    auto* frmMessage = new TfrmMessage(frmMain.get());
    frmMain->setSecondaryWindows(frmInfo, frmProtocol, frmMessage);
    auto* ports = new PortMonitor(frmMain.get());
    QObject::connect(ports, &PortMonitor::portChanged, frmMain.get(), &TfrmMain::onDeviceChange);
    return frmMain;
}

std::unique_ptr<TfrmMain> createProgramForms(const StartRequest& start, Clock& clock)
{
    StartUp startUp;
    startUp.arguments = QApplication::arguments().mid(1);
    SessionSetup session;
    session.clock = &clock;
    if (!start.historyDb.empty())
        session.records.historyPath = start.historyDb;
    // Ports given on the command line are the bench's: no port comes or goes.
    if (!start.bench.ports.empty()) {
        startUp.benchPorts = [ports = start.bench.ports] { return ports; };
        startUp.openPortEvents = [] { return std::unique_ptr<PortEventSource>(); };
    }
    startUp.benchConfirmed = start.bench.confirmed;
    return createForms(std::move(startUp), std::move(session));
}

} // namespace zel
