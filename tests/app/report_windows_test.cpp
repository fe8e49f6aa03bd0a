// The report window and the message dialog on their own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/message_dialog.h"
#include "app/protocol_window.h"
#include "tests/app/screen_reader.h"
#include "tests/support/report_line.h"

namespace zel {
namespace {

using test::controlNames;
using test::nameOf;
using test::shownAndActive;
using test::tabWalk;

class ReportWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainWindow.setGeometry(200, 150, 444, 240);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    }

    QMainWindow mainWindow;
};

TEST_F(ReportWindows, ReportWindowStartsEmptyDockedBelowTheMainWindow)
{
    TfrmProtocol report(&mainWindow);
    const QRect main = mainWindow.frameGeometry();
    EXPECT_EQ(report.frameGeometry().topLeft(), QPoint(main.left(), main.bottom() + 1));
    EXPECT_EQ(report.frameGeometry().width(), main.width());
    EXPECT_FALSE(report.isVisible());
    EXPECT_TRUE(report.lines().isEmpty());
    EXPECT_EQ(report.windowTitle(), "Report");
    EXPECT_FALSE(report.windowFlags() & Qt::WindowCloseButtonHint);
    const auto* memo = report.findChild<QPlainTextEdit*>("Memo1");
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(ReportWindows, LinesAreStampedAndTheViewFollowsTheNewest)
{
    TfrmProtocol report(&mainWindow);
    report.show();
    for (int i = 0; i < 200; ++i)
        report.Add(QStringLiteral("line %1").arg(i));
    const QStringList lines = report.lines();
    ASSERT_EQ(lines.size(), 200);
    for (int i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(test::hasTimeStamp(lines[i].toStdString())) << lines[i].toStdString();
        ASSERT_EQ(lines[i].mid(test::kStampLength), QStringLiteral("line %1").arg(i));
    }
    QApplication::processEvents();
    const QScrollBar* bar = report.findChild<QPlainTextEdit*>("Memo1")->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    report.Clear();
    EXPECT_TRUE(report.lines().isEmpty());
}

TEST_F(ReportWindows, MessageLiesInsideTheMainWindowAndKeepsItsHeight)
{
    TfrmMessage message(&mainWindow);
    message.setDisplay(TfrmMessage::Display::Modeless);
    const int height = message.height();
    const QString longText = QString(40, u'x') + QStringLiteral(" ") + QString(300, u'y').replace("yyyy", "yyy ");
    mainWindow.move(5, 7); // near the screen's edge
    QApplication::processEvents();
    const QRect main = mainWindow.frameGeometry();
    message.showMsg(longText, main.left(), main.top(), main.width(), main.height());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&message));

    const QRect placed = message.frameGeometry();
    EXPECT_EQ(placed.left(), main.left() + 10);
    EXPECT_EQ(placed.right(), main.right() - 10);
    EXPECT_EQ(placed.bottom(), main.bottom() - 10);
    EXPECT_EQ(message.height(), height);
    EXPECT_EQ(message.windowTitle(), "Information");
    EXPECT_EQ(message.text(), longText);
    const auto* memo = message.findChild<QPlainTextEdit*>("Memo1");
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_GT(memo->document()->lineCount(), 1) << "a long text wraps";

    message.showMsg("second", main.left(), main.top(), main.width(), main.height());
    EXPECT_EQ(message.text(), "second");
}

// A failure's reason under the result: the dialog grows upwards until both
// fit, its bottom edge where it was; the next text without one brings back
// the designed height.
TEST_F(ReportWindows, MessageGrowsForAReasonAndComesBackWithoutOne)
{
    TfrmMessage message(&mainWindow);
    message.setDisplay(TfrmMessage::Display::Modeless);
    const int designed = message.height();
    mainWindow.resize(480, 600);
    QApplication::processEvents();
    const QRect main = mainWindow.frameGeometry();
    const QString reason = QStringLiteral("No answer from the module's bootloader within 10 s. Unplug the logger, plug "
                                          "it in again, and start the update once more. ")
                               .repeated(2);
    message.showMsg("cEX_KE_TIMEOUT", main.left(), main.top(), main.width(), main.height(), reason);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&message));
    QApplication::processEvents();

    EXPECT_GT(message.height(), designed);
    EXPECT_LT(message.frameGeometry().height(), main.height());
    EXPECT_EQ(message.frameGeometry().bottom(), main.bottom() - 10);
    EXPECT_EQ(message.findChild<QPlainTextEdit*>("Memo1")->verticalScrollBar()->maximum(), 0)
        << "the whole reason shows without scrolling";

    message.showMsg("Process cancelled!", main.left(), main.top(), main.width(), main.height());
    EXPECT_EQ(message.height(), designed);
    EXPECT_EQ(message.frameGeometry().bottom(), main.bottom() - 10);
}

// A reason taller than the main window: the dialog grows past the main
// window's top, as far as the screen's available height, and only a reason
// longer than that scrolls. Its designed height stays the least.
TEST_F(ReportWindows, MessageGrowsWithinTheScreenAndScrollsOnlyBeyondIt)
{
    TfrmMessage message(&mainWindow);
    message.setDisplay(TfrmMessage::Display::Modeless);
    const int designed = message.height();
    const QRect screen = mainWindow.screen()->availableGeometry();
    mainWindow.move(screen.left() + 5, screen.top() + screen.height() / 3);
    QApplication::processEvents();
    const QRect main = mainWindow.frameGeometry();
    const QString sentence = QStringLiteral("/dev/ttyUSB0 is in use by minicom (process 4242): close that program "
                                            "and try again. ");
    const auto* memo = message.findChild<QPlainTextEdit*>("Memo1");
    const struct {
        int sentences;
        bool scrolls;
    } cases[] = {{1, false}, {16, false}, {80, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentences);
        message.showMsg(QStringLiteral("Aborted because serial port \"/dev/ttyUSB0\" is not ready!"), main.left(),
            main.top(), main.width(), main.height(), sentence.repeated(c.sentences));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&message));
        QApplication::processEvents();
        const QRect placed = message.frameGeometry();
        EXPECT_GE(message.height(), designed);
        EXPECT_TRUE(screen.contains(placed));
        EXPECT_EQ(placed.left(), main.left() + 10);
        EXPECT_EQ(placed.right(), main.right() - 10);
        EXPECT_EQ(memo->verticalScrollBar()->isVisible(), c.scrolls) << memo->document()->lineCount() << " lines";
        if (c.sentences == 16) {
            EXPECT_GT(placed.height(), main.height()) << "taller than the main window";
        }
        EXPECT_EQ(c.scrolls ? placed.height() : placed.bottom(), c.scrolls ? screen.height() : main.bottom() - 10);
        message.hide();
    }
}

TEST_F(ReportWindows, OkEndsTheModalDisplay)
{
    TfrmMessage message(&mainWindow);
    auto* ok = message.findChild<QPushButton*>("Button1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    bool clicked = false;
    QTimer::singleShot(0, &message, [&] {
        EXPECT_TRUE(message.isVisible());
        QTest::keyClick(&message, Qt::Key_Return);
        clicked = true;
    });
    const QRect main = mainWindow.frameGeometry();
    message.showMsg("Process cancelled!", main.left(), main.top(), main.width(), main.height());
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(message.isVisible());
}

// The report's lines are read from the keyboard: Ctrl+Home goes to the
// first, Ctrl+End back to the newest.
TEST_F(ReportWindows, TheReportWindowIsReadByKeys)
{
    TfrmProtocol report(&mainWindow);
    for (int i = 0; i < 100; ++i)
        report.Add(QStringLiteral("line %1").arg(i));
    ASSERT_TRUE(shownAndActive(report));
    EXPECT_EQ(controlNames(report), QStringList{"Report lines"});
    EXPECT_EQ(tabWalk(), QStringList{"Report lines"});
    const auto* memo = report.findChild<QPlainTextEdit*>("Memo1");
    const QScrollBar* bar = memo->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(memo->viewport()->rect().contains(memo->cursorRect())) << "the newest line is in view";
}

// OK, then the text; Enter presses OK from either, Escape closes the dialog
// as OK does.
TEST_F(ReportWindows, TheMessageIsReadAndClosedByKeys)
{
    TfrmMessage message(&mainWindow);
    message.setDisplay(TfrmMessage::Display::Modeless);
    const QRect main = mainWindow.frameGeometry();
    const auto showMessage = [&] {
        message.showMsg(QStringLiteral("Aborted because serial port \"/dev/ttyUSB0\" is not ready!"), main.left(),
            main.top(), main.width(), main.height(),
            QStringLiteral("/dev/ttyUSB0 is in use by minicom (process 4242): close that program and try again."));
        return shownAndActive(message);
    };
    ASSERT_TRUE(showMessage());
    EXPECT_EQ(controlNames(message), (QStringList{"Message", "OK"}));
    EXPECT_EQ(tabWalk(), (QStringList{"OK", "Message"}));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(message.isVisible());

    ASSERT_TRUE(showMessage());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(nameOf(QApplication::focusWidget()), "Message");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(message.isVisible()) << "Enter in the text presses OK";
}

} // namespace
} // namespace zel
