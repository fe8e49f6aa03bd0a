#include "app/message_dialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/design_scale.h"

namespace zel {
namespace {

constexpr int kDesignPpi = 120;
constexpr int kClientWidth = 435;
constexpr int kClientHeight = 101;
constexpr int kPanelHeight = 45;
constexpr int kButtonWidth = 93;
constexpr int kButtonHeight = 39;
constexpr int kMargin = 3; // the designer's default margin around aligned controls
constexpr int kFontPixels = 13;
constexpr int kInset = 10; // distance from the main window's edges

// The height of `text` as a plain text field lays it out in a viewport of
// `viewportWidth`: each paragraph wrapped with the field's text option inside
// the document's margin, every line with its leading (a negative leading
// pulls the next line up, rounded as the field rounds it).
qreal laidOutHeight(const QString& text, const QPlainTextEdit& field, int viewportWidth)
{
    const QTextDocument& document = *field.document();
    const qreal margin = document.documentMargin();
    qreal height = 2 * margin;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, field.font());
        layout.setTextOption(document.defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(viewportWidth - 2 * margin);
            height += line.height();
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        }
        layout.endLayout();
    }
    return height;
}

} // namespace

TfrmMessage::TfrmMessage(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , Panel1(new QWidget(this))
    , Button1(new QPushButton(QStringLiteral("OK"), Panel1))
    , Memo1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frmMessage"));
    setWindowTitle(QStringLiteral("Information"));
    const DesignScale scale(*this, kDesignPpi);
    setFont(scale.font(QStringLiteral("Tahoma"), kFontPixels));
    setFixedHeight(scale(kClientHeight));
    resize(scale(kClientWidth), scale(kClientHeight));

    Panel1->setObjectName(QStringLiteral("Panel1"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmMessage::Button1Click);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabOrder(Button1, Memo1);
    describeControls();
    layOut();
}

// What a screen reader says of the dialog's controls. OK is the default
// button (Enter) and Escape closes the dialog as OK does; the text is read
// from the keyboard too, and Tab goes from it back to OK.
void TfrmMessage::describeControls()
{
    setAccessibleDescription(QStringLiteral("How the update ended."));
    Button1->setAccessibleDescription(QStringLiteral("Closes the message. Keys: Enter or Escape."));
    Memo1->setAccessibleName(QStringLiteral("Message"));
    Memo1->setAccessibleDescription(
        QStringLiteral("The update's result and, on the lines under it, the reason in plain words."));
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setTabChangesFocus(true);
}

void TfrmMessage::showMsg(const QString& sMsg, int x, int y, int w, int h, const QString& reason)
{
    const QMargins frame = frameMargins(*this);
    const QRect screen = screenAt(x, y, w, h);
    resize(w - 2 * kInset - frame.left() - frame.right(), height());
    Memo1->clear();
    Memo1->setPlainText(reason.isEmpty() ? sMsg : sMsg + QLatin1Char('\n') + reason);
    setFixedHeight(reason.isEmpty() ? DesignScale(*this, kDesignPpi)(kClientHeight)
                                    : heightFor(screen.height() - frame.top() - frame.bottom()));
    const int outerHeight = height() + frame.top() + frame.bottom();
    // Over the main window's lower part; a dialog taller than the room
    // above that stays on the screen, from its top edge down.
    const int top = std::min(y + h - outerHeight - kInset, screen.bottom() + 1 - outerHeight);
    move(x + kInset, std::max(top, screen.top()));
    Memo1->setVerticalScrollBarPolicy(reason.isEmpty() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    Button1->setFocus();
    if (FDisplay == Display::Modal)
        exec();
    else
        show();
}

// The available part of the screen the main window (x, y, w, h) is on.
QRect TfrmMessage::screenAt(int x, int y, int w, int h) const
{
    const QScreen* shown = QGuiApplication::screenAt(QRect(x, y, w, h).center());
    return (shown != nullptr ? shown : screen())->availableGeometry();
}

// The designed height, or more when the text wraps into more lines than the
// text field holds at the dialog's width; never more than `heightAtMost`,
// beyond which the text scrolls.
int TfrmMessage::heightFor(int heightAtMost) const
{
    const DesignScale scale(*this, kDesignPpi);
    const int designed = scale(kClientHeight);
    const int frame = 2 * Memo1->frameWidth();
    const int viewportWidth = width() - 2 * scale(kMargin) - frame;
    // Laid out as narrow as beside a scroll bar: the field shows its bar
    // while the text does not fit, and wraps narrower the moment it does, so
    // a line that only just fits the field without a bar must count as
    // wrapping.
    const int narrowest = viewportWidth - Memo1->verticalScrollBar()->sizeHint().width();
    const qreal textHeight = laidOutHeight(Memo1->toPlainText(), *Memo1, narrowest) + frame;
    // The field shows its scroll bar when the text reaches its last pixel row.
    constexpr int kSpare = 2;
    const int needed = static_cast<int>(std::ceil(textHeight)) + kSpare + scale(kPanelHeight) + 2 * scale(kMargin);
    return std::clamp(needed, designed, std::max(designed, heightAtMost));
}

void TfrmMessage::Button1Click()
{
    accept();
}

void TfrmMessage::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layOut();
}

// The OK strip along the bottom with the button at its left; the text above.
void TfrmMessage::layOut()
{
    const DesignScale scale(*this, kDesignPpi);
    const int panelHeight = scale(kPanelHeight);
    const int margin = scale(kMargin);
    Panel1->setGeometry(0, height() - panelHeight, width(), panelHeight);
    Button1->setGeometry(margin, margin, scale(kButtonWidth), scale(kButtonHeight));
    Memo1->setGeometry(margin, margin, width() - 2 * margin, height() - panelHeight - 2 * margin);
}

} // namespace zel
