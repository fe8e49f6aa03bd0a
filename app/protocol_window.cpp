/*
 * Builds the report's window and holds its text. The constructor scales font and size from a 96
 * ppi design, fills the window with one read-only field and finally docks it, which replaces the
 * width set earlier but keeps the height. From then on the field is the only store of the log: Add
 * and Clear change it, and lines reads it back.
 */
#include "app/protocol_window.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include "app/design_scale.h"
#include "module/event_report.h"

namespace zel {
namespace {

constexpr int kDesignPpi = 96;
constexpr int kClientWidth = 454;
constexpr int kClientHeight = 141;
constexpr int kFontPixels = 10;

} // namespace

TfrmProtocol::TfrmProtocol(QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint)
    , Memo1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmProtocol"));
    setWindowTitle(QStringLiteral("Report"));
    const DesignScale scale(*this, kDesignPpi);
    setFont(scale.font(QStringLiteral("MS Sans Serif"), kFontPixels));
    resize(scale(kClientWidth), scale(kClientHeight));

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    describeControls();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    // Dereferences the parent, so the window can't be made without a main window.
    FormCreate(*mainWindow);
}

// What a screen reader says of the window and its lines. The lines are read
// from the keyboard too: the arrow and page keys move through them, and Tab
// leaves the window's one control.
void TfrmProtocol::describeControls()
{
    setAccessibleDescription(QStringLiteral("The report of the update: one line for every step, newest last."));
    Memo1->setAccessibleName(QStringLiteral("Report lines"));
    Memo1->setAccessibleDescription(QStringLiteral(
        "Each line starts with the time of day, hours-minutes-seconds, followed by what the update reported."));
    // Has to follow setReadOnly(true), which sets these flags itself and would leave selection by
    // mouse only.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setTabChangesFocus(true);
}

void TfrmProtocol::FormCreate(QWidget& mainWindow)
{
    const QRect main = mainWindow.frameGeometry();
    move(main.left(), main.top() + main.height());
    const QMargins frame = frameMargins(*this);
    // resize takes the size without the frame, so the borders come off: a main window 500 wide and
    // borders of 4 give 492, and the outer edges line up.
    resize(main.width() - frame.left() - frame.right(), height());
    Clear();
}

void TfrmProtocol::Add(const QString& sLine)
{
    Memo1->appendPlainText(QString::fromStdString(timestampedLine(sLine.toStdString())));
    // appendPlainText follows the end only if the view was already there; this brings it back
    // after the user has scrolled up.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TfrmProtocol::Clear()
{
    Memo1->clear();
}

QStringList TfrmProtocol::lines() const
{
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give one empty line, so a cleared report is answered with no
    // lines.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace zel
