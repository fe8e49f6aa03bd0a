#include "app/message_dialog.h"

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
    layOut();
}

void TfrmMessage::showMsg(const QString& sMsg, int x, int y, int w, int h, const QString& reason)
{
    const QMargins frame = frameMargins(*this);
    const int outerHeight = height() + frame.top() + frame.bottom();
    move(x + kInset, y + h - outerHeight - kInset);
    resize(w - 2 * kInset - frame.left() - frame.right(), height());
    Memo1->clear();
    Memo1->setPlainText(reason.isEmpty() ? sMsg : sMsg + QLatin1Char('\n') + reason);
    Memo1->setVerticalScrollBarPolicy(reason.isEmpty() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    Button1->setFocus();
    if (FDisplay == Display::Modal)
        exec();
    else
        show();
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
