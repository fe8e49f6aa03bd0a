// zel-screenshots: pictures of the windows for the documentation. Starts the
// windows as zel-update does, runs a "Read info only" job against the given
// port (the simulated logger), and once the job has ended saves the main
// window, the report window, the message dialog and the firmware overview as
// PNG files. The internal mode (report window, "Read info only") comes from
// the configuration, as in the program itself.
//
// With --bench ports it then opens the bench on them, confirmed as --yes
// does, so every port starts at once, and saves it twice: while one run has
// failed, another is a third or more through its transfer and a third has
// programmed its module, and once every run has ended.
//
// Last it saves the History with the records of those runs, the newest
// current, so that Certificate… and Report… are offered.
//
// The operator's name that each window asks when it opens is answered with
// a sample name, so that the pictures show it and nobody has to type.
//
// Usage: zel-screenshots --port PATH --out DIR [--bench PATH]...

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/bench_window.h"
#include "app/history_dialog.h"
#include "app/info_dialog.h"
#include "app/init_forms.h"
#include "app/message_dialog.h"
#include "app/protocol_window.h"
#include "link/failure_codes.h"

namespace {

using namespace zel;

// The platform's dialogs, but the operator dialog answered at once.
class SampleOperator final : public UserPrompts {
public:
    bool confirm(QWidget* parent, const QString& question) override { return dialogs_.confirm(parent, question); }
    QString chooseFile(QWidget* parent) override { return dialogs_.chooseFile(parent); }
    void showError(QWidget* parent, const QString& message) override { dialogs_.showError(parent, message); }
    std::optional<QString> askOperator(QWidget*, const QString&, bool) override { return QStringLiteral("Ana Weber"); }

private:
    DialogPrompts dialogs_;
};

// The job needs about 3 s against the simulated logger (the 2 s settle wait
// included); more means it hangs.
constexpr int kJobLimitMs = 60000;
// A paced update takes about two minutes: the transfer at the line's rate and
// the module's restart.
constexpr int kBenchLimitMs = 300000;
constexpr int kPollMs = 50;
constexpr int kTransferShownPercent = 33;

struct Options {
    QString port;
    QString outDir;
    std::vector<std::string> benchPorts;
};

bool readOptions(const QStringList& arguments, Options& options)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--port")
            options.port = arguments[i + 1];
        else if (arguments[i] == "--out")
            options.outDir = arguments[i + 1];
        else if (arguments[i] == "--bench")
            options.benchPorts.push_back(arguments[i + 1].toStdString());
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
        child<TfrmInfo>(window_).setModalRunner(savedAs("overview.png"));
        window_.menInfoFirmwareClick();
        if (options_.benchPorts.empty())
            finish();
        else
            startBench();
    }

    void startBench()
    {
        window_.showBench();
        window_.bench()->resize(window_.bench()->width(), 320);
        clock_.restart();
        disconnect(&poll_, nullptr, this, nullptr);
        connect(&poll_, &QTimer::timeout, this, &Photographer::checkBench);
        poll_.start(kPollMs);
    }

    void checkBench()
    {
        if (clock_.elapsed() > kBenchLimitMs)
            fail("the bench's runs did not end");
        TfrmBench& bench = *window_.bench();
        bool failed = false;
        bool transferring = false;
        bool programmed = false;
        bool allEnded = true;
        for (const auto& port : options_.benchPorts) {
            const BenchRow* row = bench.row(port);
            if (row == nullptr || !row->run) {
                allEnded = false;
                continue;
            }
            const RunView& run = *row->run;
            failed = failed || row->failed();
            transferring = transferring
                || (row->going() && run.phase == RunPhase::Transferring && run.percent >= kTransferShownPercent);
            programmed = programmed || run.phase == RunPhase::Restarting || row->updated();
            allEnded = allEnded && run.ended();
        }
        if (!benchShot_ && failed && transferring && programmed) {
            save(bench, "bench-running.png");
            benchShot_ = true;
        }
        if (benchShot_ && allEnded) {
            save(bench, "bench-after.png");
            finish();
        }
    }

    void finish()
    {
        child<TfrmHistory>(window_).setModalRunner(savedAs("history.png"));
        window_.menInfoHistoryClick();
        QCoreApplication::exit(0);
    }

    // A modal dialog's runner that shows it, saves it as `name` and closes it
    // again, as if accepted.
    std::function<int(QDialog&)> savedAs(const char* name)
    {
        return [this, name](QDialog& dialog) {
            dialog.show();
            QCoreApplication::processEvents();
            save(dialog, name);
            dialog.hide();
            return int{QDialog::Accepted};
        };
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
    bool benchShot_ = false; // the bench was saved during its runs
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    Options options;
    if (!readOptions(QApplication::arguments(), options)) {
        std::fprintf(stderr, "usage: zel-screenshots --port PATH --out DIR [--bench PATH]...\n");
        return 2;
    }
    StartUp startUp;
    startUp.benchPorts = [ports = options.benchPorts] { return ports; };
    startUp.openPortEvents = [] { return std::unique_ptr<PortEventSource>(); };
    startUp.benchConfirmed = true;
    startUp.prompts = std::make_shared<SampleOperator>();
    const auto frmMain = createForms(std::move(startUp));
    frmMain->show();
    Photographer photographer(*frmMain, options);
    // After the first idle moment, when the report window is shown.
    QTimer::singleShot(0, &photographer, &Photographer::start);
    return application.exec();
}
