#include "app/bench_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "app/bench_keys.h"
#include "link/port_name.h"
#include "station/run_texts.h"

namespace zel {
namespace {

// Room for the texts a column shows at the widest, so that no column
// changes its width while runs report, and nothing needs laying out anew.
constexpr const char* kWidest[] = {"", "FT4XYZ12W", "26145 V2.05", "1.09 \u2192 1.10 incomplete",
    "42%  11520 B/s  12:31 left", "Repeats", "\u25B6 module restarting"};
// Pixels added to a text's measured width when a column is sized.
constexpr int kCellMargin = 16;

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

// How a state looks: a symbol before its word, and the cell's colour.
struct StateLook {
    const char* symbol;
    QColor colour;
};

const QColor kGrey(0xE4, 0xE4, 0xE4);
const QColor kBlue(0xC6, 0xDF, 0xFF);
const QColor kAmber(0xFF, 0xDD, 0x99);

// A run looks as its word reads: a run asked to stop looks stopped.
StateLook runLook(const RunView& run)
{
    if (run.cancelAsked)
        return {"\u25A0", kAmber}; // stop
    switch (run.phase) {
    case RunPhase::Succeeded:
        return {"\u2714", QColor(0xB5, 0xEB, 0xB5)}; // check mark
    case RunPhase::Cancelled:
        return {"\u25A0", kAmber};
    case RunPhase::Failed:
        return {"\u2718", QColor(0xFF, 0xB3, 0xB3)}; // cross
    default:
        return {"\u25B6", kBlue}; // play
    }
}

StateLook stateLook(const BenchRow& row)
{
    if (row.refused())
        return {"!", kAmber};
    if (row.run)
        return runLook(*row.run);
    return row.present ? StateLook{"\u25CB", kGrey} : StateLook{"\u2013", kGrey}; // white circle, dash
}

// A line's progress as the style draws a progress bar: the percent in the
// cell's user data, the text on the bar.
class ProgressDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget);
        // Has to follow initFrom, which sets the rectangle to the whole widget's. The bar is then
        // drawn two pixels inside its cell.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        // A cell that was never given a percent yields 0, which draws an empty bar.
        bar.progress = index.data(Qt::UserRole).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        // A style that goes by this flag would draw the bar upright without it.
        bar.state |= QStyle::State_Horizontal;
        // The table's own style comes first, so the bar matches the table even where that differs
        // from the application's.
        const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

// A line's button: a click presses it, the chosen line's key too; it takes
// no focus, so that Tab goes from the table to the next control.
QPushButton* newButton(const char* text, const char* name, BenchShortcut key, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(withKey(button->text(), key));
    return button;
}

// What the last cell says to a screen reader: the key that acts on the line.
QString actionsText(bool startable, bool cancellable)
{
    if (startable)
        return QStringLiteral("Start with ") + keyName(BenchShortcut::StartLine);
    if (cancellable)
        return QStringLiteral("Cancel with ") + keyName(BenchShortcut::CancelLine);
    return QStringLiteral("Nothing to start or cancel");
}

} // namespace

QString stateLabel(const BenchRow& row)
{
    return QString::fromUtf8(stateLook(row).symbol) + u' ' + qText(row.stateText());
}

QColor stateColour(const BenchRow& row)
{
    return stateLook(row).colour;
}

BenchTable::BenchTable(QWidget* parent)
    : QTableWidget(0, ColumnCount, parent)
{
    setObjectName(QStringLiteral("Table"));
    setHorizontalHeaderLabels({QStringLiteral("Port"), QStringLiteral("Adapter"), QStringLiteral("Logger"),
        QStringLiteral("Module"), QStringLiteral("Progress"), QStringLiteral("Repeats"), QStringLiteral("State"),
        QStringLiteral("Result"), QString()});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One line at a time is chosen, by mouse or arrow keys: the bench shows
    // its port and reason whole below the table.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(QPushButton(QStringLiteral("Cancel")).sizeHint().height() + 4);
    setItemDelegateForColumn(Progress, new ProgressDelegate(this));
    QHeaderView* header = horizontalHeader();
    for (int column = Adapter; column <= State; ++column)
        header->resizeSection(
            column, fontMetrics().horizontalAdvance(QString::fromUtf8(kWidest[column])) + kCellMargin);
    header->setSectionResizeMode(Result, QHeaderView::Stretch);
    horizontalHeaderItem(Actions)->setData(Qt::AccessibleTextRole, QStringLiteral("Start and Cancel"));
    // The arrow keys choose a line, Tab leaves the table.
    setTabKeyNavigation(false);
    pressOnKey(BenchShortcut::StartLine, this, [this] { return chosen(&BenchTable::startButton); });
    pressOnKey(BenchShortcut::CancelLine, this, [this] { return chosen(&BenchTable::cancelButton); });
}

int BenchTable::lineOf(const std::string& port) const
{
    const QString wanted = qText(port);
    for (int line = 0; line < rowCount(); ++line) {
        // The key is compared, not the text, which is shortened and gains " (unplugged)" while no
        // logger is there. The result is -1 when the port has no line yet, and showRow then adds
        // one.
        if (item(line, Port)->data(Qt::UserRole).toString() == wanted)
            return line;
    }
    return -1;
}

std::string BenchTable::portOf(int line) const
{
    // The line must exist: the item is used without a check.
    return item(line, Port)->data(Qt::UserRole).toString().toStdString();
}

int BenchTable::chosenLine() const
{
    const QList<QTableWidgetItem*> chosenItems = selectedItems();
    return chosenItems.isEmpty() ? -1 : chosenItems.first()->row();
}

QPushButton* BenchTable::chosen(QPushButton* (BenchTable::*button)(int) const) const
{
    const int line = chosenLine();
    return line < 0 ? nullptr : (this->*button)(line);
}

QString BenchTable::text(int line, Column column) const
{
    return item(line, column)->text();
}

QPushButton* BenchTable::startButton(int line) const
{
    // Found by object name, so the names given in addLine and those looked up here and in
    // cancelButton must stay the same.
    return cellWidget(line, Actions)->findChild<QPushButton*>(QStringLiteral("btnStart"));
}

QPushButton* BenchTable::cancelButton(int line) const
{
    return cellWidget(line, Actions)->findChild<QPushButton*>(QStringLiteral("btnCancel"));
}

int BenchTable::addLine(const std::string& port)
{
    const int line = rowCount();
    insertRow(line);
    for (int column = 0; column < ColumnCount; ++column)
        setItem(line, column, new QTableWidgetItem);
    item(line, Port)->setData(Qt::UserRole, qText(port));
    item(line, Port)->setToolTip(qText(port));
    item(line, Port)->setData(Qt::AccessibleDescriptionRole, qText(port));
    item(line, Repeats)->setTextAlignment(Qt::AlignCenter);
    fitPort(shortPortName(port) + " (unplugged)");
    auto* actions = new QWidget;
    auto* layout = new QHBoxLayout(actions);
    layout->setContentsMargins(2, 0, 2, 0);
    auto* start = newButton("Start", "btnStart", BenchShortcut::StartLine, actions);
    auto* cancel = newButton("Cancel", "btnCancel", BenchShortcut::CancelLine, actions);
    // A screen reader names each line's buttons by their port.
    const QString name = qText(shortPortName(port));
    start->setAccessibleName(QStringLiteral("Start ") + name);
    start->setAccessibleDescription(
        describedWithKey(QStringLiteral("Starts the update of the logger on %1.").arg(name), BenchShortcut::StartLine));
    cancel->setAccessibleName(QStringLiteral("Cancel ") + name);
    cancel->setAccessibleDescription(
        describedWithKey(QStringLiteral("Asks the run on %1 to stop.").arg(name), BenchShortcut::CancelLine));
    layout->addWidget(start);
    layout->addWidget(cancel);
    connect(start, &QPushButton::clicked, this, [this, port] { emit startClicked(port); });
    connect(cancel, &QPushButton::clicked, this, [this, port] { emit cancelClicked(port); });
    setCellWidget(line, Actions, actions);
    if (line == 0)
        horizontalHeader()->resizeSection(Actions, actions->sizeHint().width());
    return line;
}

// The port column grows to the longest port's short name; it never shrinks.
void BenchTable::fitPort(const std::string& text)
{
    const int width = fontMetrics().horizontalAdvance(qText(text)) + kCellMargin;
    if (width > columnWidth(Port))
        horizontalHeader()->resizeSection(Port, width);
}

void BenchTable::setText(int line, Column column, const QString& text)
{
    QTableWidgetItem* cell = item(line, column);
    if (cell->text() != text)
        cell->setText(text);
}

void BenchTable::showRow(const BenchRow& row, bool closing)
{
    int line = lineOf(row.port);
    if (line < 0)
        line = addLine(row.port);
    showTexts(line, row);
    showProgress(line, row);
    const QColor colour = stateColour(row);
    if (item(line, State)->background().color() != colour)
        item(line, State)->setBackground(colour);
    showButtons(line, row, closing);
}

void BenchTable::showButtons(int line, const BenchRow& row, bool closing)
{
    const bool startable = row.startable() && !closing;
    const bool cancellable = row.cancellable();
    startButton(line)->setEnabled(startable);
    cancelButton(line)->setEnabled(cancellable);
    item(line, Actions)->setData(Qt::AccessibleTextRole, actionsText(startable, cancellable));
}

// A line without a run shows the texts of a run that knows nothing yet.
void BenchTable::showTexts(int line, const BenchRow& row)
{
    const RunView run = row.run.value_or(RunView{});
    setText(line, Port, qText(shortPortName(row.port)) + (row.present ? QString() : QStringLiteral(" (unplugged)")));
    setText(line, Adapter, qText(run.adapter));
    setText(line, Logger, qText(loggerText(run)));
    setText(line, Module, qText(row.moduleText()));
    const QString incomplete
        = row.moduleIncomplete() ? QStringLiteral("The module holds part of the image: update it again.") : QString();
    item(line, Module)->setToolTip(incomplete);
    item(line, Module)->setData(Qt::AccessibleDescriptionRole, incomplete);
    setText(line, Repeats, QString::number(run.repeats));
    setText(line, State, stateLabel(row));
    const QString result = qText(row.resultLine());
    setText(line, Result, result);
    item(line, Result)->setToolTip(result);
    // Read aloud, the state is its word, without the symbol, after the port.
    const QString heard = qText(shortPortName(row.port) + ": " + row.stateText());
    item(line, State)->setData(Qt::AccessibleTextRole, heard);
    item(line, State)->setData(Qt::AccessibleDescriptionRole, result);
}

// "42%  5520 B/s  0:51 left" on a bar 42 % full; "restarting 17 s" on the
// full bar while the module restarts.
void BenchTable::showProgress(int line, const BenchRow& row)
{
    const int percent = row.progressValue();
    setText(line, Progress, qText(progressText(row.run.value_or(RunView{}))));
    if (item(line, Progress)->data(Qt::UserRole).toInt() != percent)
        item(line, Progress)->setData(Qt::UserRole, percent);
}

} // namespace zel
