#include "app/info_dialog.h"

#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/design_scale.h"
#include "catalogue/image_store.h"
#include "catalogue/naming_tables.h"

namespace zel {

namespace {

constexpr int kDesignPpi = 120;
// Designed client area and parts, in pixels at 120 pixels per inch.
constexpr int kClientWidth = 318;
constexpr int kClientHeight = 209;
constexpr int kColumnWidth = 41;
constexpr int kPanelHeight = 37;
constexpr int kButtonLeft = 13;
constexpr int kButtonTop = 7;
constexpr int kButtonWidth = 98;
constexpr int kButtonHeight = 24;
// Room beside the fitted columns for the list's border and scroll bar.
constexpr int kWidthBesideColumns = 30;
// Room a fitted column keeps beside its widest text.
constexpr int kColumnPadding = 5;

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The build date as the header holds it: UTF-8 when it is that, otherwise the
// bytes of an 8-bit code page (Latin-1).
QString dateText(const std::string& date)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArrayView(date.data(), static_cast<qsizetype>(date.size())));
    return utf8.hasError() ? QString::fromLatin1(date.data(), static_cast<qsizetype>(date.size())) : text;
}

} // namespace

TfrmInfo::TfrmInfo(QWidget* parent)
    : QDialog(parent)
    , ListView1(new QTreeWidget(this))
    , Panel1(new QFrame(this))
    , Button1(new QPushButton(QStringLiteral("OK"), Panel1))
    , modalRunner_([](QDialog& dialog) { return dialog.exec(); })
{
    const DesignScale scaled(*this, kDesignPpi);
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Overview"));

    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setSortingEnabled(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setHeaderLabels({"Firmware", "Version", "Platform", "Print", "Date", "BL"});
    for (int column = 0; column < ListView1->columnCount(); ++column)
        ListView1->setColumnWidth(column, scaled(kColumnWidth));

    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setFixedHeight(scaled(kPanelHeight));

    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(scaled.rect(kButtonLeft, kButtonTop, kButtonWidth, kButtonHeight));
    Button1->setDefault(true);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // The list fills the client area above the panel along the bottom edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListView1);
    layout->addWidget(Panel1);
    describeControls();
    resize(scaled(kClientWidth), scaled(kClientHeight));
}

// What a screen reader says of the dialog's controls, and their keys: OK has
// the focus and is the default button (Enter); Escape closes the dialog as
// its close box does; Tab goes to the list, whose rows the arrow keys move
// through, and back to OK.
void TfrmInfo::describeControls()
{
    setAccessibleDescription(QStringLiteral("The firmware this program carries."));
    ListView1->setAccessibleName(QStringLiteral("Firmware images"));
    ListView1->setAccessibleDescription(
        QStringLiteral("One row for every firmware: its device, version, platform, board print, build date, and "
                       "bootloader kind and version."));
    Button1->setAccessibleDescription(QStringLiteral("Closes the overview. Keys: Enter or Escape."));
    setTabOrder(Button1, ListView1);
}

int TfrmInfo::Execute(int ALeft, int ATop, int AHeight, const ImageStore& store, bool withFileSlot)
{
    ListView1->clear();
    if (withFileSlot)
        addRow(store.getImageHeader(0));
    for (int index = store.getImageCount(); index >= 1; --index)
        addRow(store.getImageHeader(index));
    placeAt(ALeft, ATop, AHeight);
    resize(fitColumns(*ListView1) + kWidthBesideColumns, height());
    return modalRunner_(*this);
}

void TfrmInfo::addRow(const TBl3FileHeader& header)
{
    auto* row = new QTreeWidgetItem(ListView1);
    row->setText(0, fromStd(getClassName(header.zel_class, header.zel_print)));
    row->setText(1, QString::asprintf("%d.%.2d", int{header.zel_verH}, int{header.zel_verL}));
    row->setText(2, fromStd(getPlatformName(header.zel_platform)));
    row->setText(3, fromStd(getPrintName(header.zel_print)));
    row->setText(4, dateText(header.zel_date));
    row->setText(5, QString::asprintf("%d.%d", int{header.zel_bl}, int{header.zel_bl_ver}));
}

int TfrmInfo::fitColumns(QTreeWidget& listView)
{
    int sum = 0;
    for (int column = 0; column < listView.columnCount(); ++column) {
        // Fits the column to the wider of its header and its widest cell.
        listView.resizeColumnToContents(column);
        const int width = listView.columnWidth(column) + kColumnPadding;
        listView.setColumnWidth(column, width);
        sum += width;
    }
    return sum;
}

// The outer edges include the window frame. The platform knows the frame once
// the native window exists (a window manager that adds it only when the window
// is mapped may leave it unknown, which then counts as none).
void TfrmInfo::placeAt(int left, int top, int outerHeight)
{
    const QMargins frame = frameMargins(*this);
    move(left, top);
    resize(width(), outerHeight - frame.top() - frame.bottom());
}

} // namespace zel
