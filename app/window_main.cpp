#include "app/window_main.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/init_forms.h"
#include "app/platform_choice.h"
#include "app/session_signals.h"
#include "station/session.h"

namespace zel {
namespace {

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// On a Wayland session with an X server the window runs on X, where it can
// place itself and dock the report window, unless the user chose a platform.
void choosePlatformPlugin(const std::vector<std::string>& args)
{
    const PlatformEnvironment environment{environmentValue("QT_QPA_PLATFORM"), environmentValue("WAYLAND_DISPLAY"),
        environmentValue("XDG_SESSION_TYPE"), environmentValue("DISPLAY")};
    if (const auto platform = choosePlatform(environment, args))
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
}

// The session ends from outside: a signal stops every run without asking,
// and the program ends with status 0 once they have ended; the desktop
// session's end asks first while runs go (where the session manager lets
// the program ask), and the session ends once they have ended.
void stopWithTheSession(QApplication& application, TfrmMain& frmMain, SessionSignals& endings)
{
    QObject::connect(
        &endings, &SessionSignals::ended, &frmMain, [&frmMain] { frmMain.stopAll([] { QCoreApplication::exit(0); }); });
    QObject::connect(
        &application, &QGuiApplication::commitDataRequest, &frmMain,
        [&frmMain](QSessionManager& manager) {
            if (!frmMain.endSession([&manager] { return manager.allowsInteraction(); }))
                manager.cancel();
            manager.release();
        },
        Qt::DirectConnection);
}

} // namespace

int windowMain(int argc, char* argv[], Clock& clock)
{
    // --help and --version answer without a display: before any window.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const StartRequest start = readStartArguments(args);
    switch (start.action) {
    case StartAction::Help:
        std::fputs(kWindowUsage, stdout);
        return 0;
    case StartAction::Version:
        std::printf("zel-update %s\n", ZEL_VERSION);
        return 0;
    case StartAction::UsageError:
        std::fprintf(stderr, "zel-update: %s\n\n%s", start.problem.c_str(), kWindowUsage);
        return 2;
    case StartAction::Run:
        break;
    }
    choosePlatformPlugin(args);
    QApplication application(argc, argv);
    // The desktop entry's name: Wayland compositors find the icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("zel-update"));
    const auto frmMain = createProgramForms(start, clock);
    // The records server's address has been read: a password in it leaves
    // the process list (records_server/command_line_password.h).
    if (hidePasswordArguments(argc, argv))
        std::fprintf(stderr, "zel-update: warning: %s\n", kPasswordArgumentWarning);
    SessionSignals endings;
    stopWithTheSession(application, *frmMain, endings);
    if (start.bench.open)
        frmMain->showBench();
    else
        frmMain->show();
    return application.exec();
}

} // namespace zel
