// zel-screenshots: pictures of the windows for the documentation. Starts the
// windows as zel-update does, runs a "Read info only" job against the given
// port (the simulated logger), and once the job has ended saves the main
// window, the report window, the message dialog and the firmware overview as
// PNG files. The internal mode (report window, "Read info only") comes from
// the configuration, as in the program itself.
//
// Usage: zel-screenshots --port PATH --out DIR

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/info_dialog.h"
#include "app/init_forms.h"
#include "app/message_dialog.h"
#include "app/protocol_window.h"
#include "link/failure_codes.h"

namespace {

using namespace zel;

// The job needs about 3 s against the simulated logger (the 2 s settle wait
// included); more means it hangs.
constexpr int kJobLimitMs = 60000;
constexpr int kPollMs = 50;

struct Options {
    QString port;
    QString outDir;
};

bool readOptions(const QStringList& arguments, Options& options)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--port")
            options.port = arguments[i + 1];
        else if (arguments[i] == "--out")
            options.outDir = arguments[i + 1];
        else
            return false;
    }
    return !options.port.isEmpty() && !options.outDir.isEmpty();
}

template <class Child> Child& child(const QObject& parent, const char* name = nullptr)
{
    auto* found = parent.findChild<Child*>(name != nullptr ? QString::fromLatin1(name) : QString());
    if (found == nullptr)
        qFatal("no window part %s", name != nullptr ? name : Child::staticMetaObject.className());
    return *found;
}

class Photographer : public QObject {
public:
    Photographer(TfrmMain& window, Options options)
        : window_(window)
        , options_(std::move(options))
    {
    }

    void start()
    {
        // The result appears beside the window instead of in a modal loop of
        // its own, so that it can be taken while the program goes on.
        child<TfrmMessage>(window_).setDisplay(TfrmMessage::Display::Modeless);
        child<QComboBox>(window_, "cbxPort").setEditText(options_.port);
        auto& infoOnly = child<QCheckBox>(window_, "chkReadInfoOnly");
        if (!infoOnly.isVisible())
            fail("\"Read info only\" is hidden: the internal mode is off");
        infoOnly.setChecked(true);
        child<QPushButton>(window_, "btnProg").click();
        clock_.start();
        connect(&poll_, &QTimer::timeout, this, &Photographer::checkJob);
        poll_.start(kPollMs);
    }

private:
    void checkJob()
    {
        if (window_.jobRunning()) {
            if (clock_.elapsed() > kJobLimitMs)
                fail("the job did not end");
            return;
        }
        poll_.stop();
        const QString result = window_.statusText();
        if (result.toStdString() != failureText(cEX_INFO_ONLY, {}))
            fail(qPrintable(QStringLiteral("the job ended with \"%1\"").arg(result)));
        save(window_, "main-window.png");
        save(child<TfrmProtocol>(window_), "report-window.png");
        save(child<TfrmMessage>(window_), "message-dialog.png");
        auto& overview = child<TfrmInfo>(window_);
        overview.setModalRunner([this](QDialog& dialog) {
            dialog.show();
            QCoreApplication::processEvents();
            save(dialog, "overview.png");
            dialog.hide();
            return int{QDialog::Accepted};
        });
        window_.menInfoFirmwareClick();
        QCoreApplication::exit(0);
    }

    void save(QWidget& widget, const char* name)
    {
        const QString path = QDir(options_.outDir).filePath(QString::fromLatin1(name));
        if (!widget.isVisible())
            fail(qPrintable(QStringLiteral("%1 is not shown").arg(name)));
        if (!widget.grab().save(path, "PNG"))
            fail(qPrintable(QStringLiteral("cannot write %1").arg(path)));
        std::printf("%s\n", qPrintable(path));
    }

    [[noreturn]] void fail(const char* why)
    {
        std::fprintf(stderr, "zel-screenshots: %s\n", why);
        std::exit(1);
    }

    TfrmMain& window_;
    Options options_;
    QTimer poll_;
    QElapsedTimer clock_;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Options options;
    if (!readOptions(QApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: zel-screenshots --port PATH --out DIR\n");
        return 2;
    }
    const auto frmMain = createForms(StartUp{});
    frmMain->show();
    Photographer photographer(*frmMain, options);
    // After the first idle moment, when the report window is shown.
    QTimer::singleShot(0, &photographer, &Photographer::start);
    return application.exec();
}
