#include "app/history_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "history/record_columns.h"

namespace zel {
namespace {

// A column of sentences, a reason say, is this wide at the most; its text
// wraps onto further lines of the row, so that it reads whole without
// scrolling sideways.
constexpr int kProseWidth = 360;

// A value as a cell shows it: empty where the record has none.
QString cellText(const ColumnValue& value)
{
    return std::visit(
        [](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return QString();
            else if constexpr (std::is_same_v<Held, std::string>)
                return QString::fromStdString(held);
            else
                return QString::number(held);
        },
        value);
}

// A cell's text; a time in UTC shows as the machine's local time.
QString cellText(const RecordColumn& column, const RunRecord& record)
{
    const ColumnValue value = column.shown(record);
    if (const auto* time = std::get_if<std::string>(&value); time && column.utcTime)
        return QString::fromStdString(localTimeText(*time));
    return cellText(value);
}

// The record's columns that have a title here, in the record's order.
const std::vector<const RecordColumn*>& shownColumns()
{
    static const std::vector<const RecordColumn*> shown = [] {
        std::vector<const RecordColumn*> columns;
        for (const auto& column : recordColumns()) {
            if (column.title)
                columns.push_back(&column);
        }
        return columns;
    }();
    return shown;
}

} // namespace

TfrmHistory::TfrmHistory(QWidget* parent)
    : QDialog(parent)
    , Table(new QTableWidget(this))
    , Warning(new QLabel(this))
    , modalRunner_([](QDialog& dialog) { return dialog.exec(); })
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("History"));
    Table->setObjectName(QStringLiteral("Table"));
    Table->setColumnCount(static_cast<int>(shownColumns().size()));
    QStringList titles;
    for (const RecordColumn* column : shownColumns())
        titles << QString::fromLatin1(column->title);
    Table->setHorizontalHeaderLabels(titles);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->setWordWrap(true);
    Warning->setObjectName(QStringLiteral("Warning"));
    Warning->setWordWrap(true);
    Warning->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Warning);
    layout->addWidget(Table);
    layout->addWidget(buttons);
    resize(900, 400);
}

int TfrmHistory::Execute(const UpdateHistory& history)
{
    const auto records = history.list();
    Warning->setVisible(!records);
    Warning->setText(records ? QString() : QString::fromStdString(records.error().warning));
    fill(records ? *records : std::vector<RunRecord>{});
    return modalRunner_(*this);
}

// The store gives the records newest first; the table starts in that order
// and sorts by whichever column is clicked afterwards.
void TfrmHistory::fill(const std::vector<RunRecord>& records)
{
    Table->setSortingEnabled(false);
    Table->setRowCount(static_cast<int>(records.size()));
    for (int row = 0; row < Table->rowCount(); ++row) {
        for (int column = 0; column < Table->columnCount(); ++column) {
            const RecordColumn& shown = *shownColumns()[static_cast<std::size_t>(column)];
            const QString text = cellText(shown, records[static_cast<std::size_t>(row)]);
            auto* item = new QTableWidgetItem(text);
            if (shown.prose)
                item->setToolTip(text);
            Table->setItem(row, column, item);
        }
    }
    Table->resizeColumnsToContents();
    wrapProse();
    Table->setSortingEnabled(true);
    Table->horizontalHeader()->setSortIndicatorShown(true);
    Table->sortItems(0, Qt::DescendingOrder);
    fitToContents();
}

void TfrmHistory::wrapProse()
{
    for (int column = 0; column < Table->columnCount(); ++column) {
        if (shownColumns()[static_cast<std::size_t>(column)]->prose && Table->columnWidth(column) > kProseWidth)
            Table->setColumnWidth(column, kProseWidth);
    }
    Table->resizeRowsToContents();
}

// As wide as the table's columns need, so that every result and reason can
// be read, but never wider than the screen.
void TfrmHistory::fitToContents()
{
    const int columns = Table->horizontalHeader()->length() + 2 * Table->frameWidth()
        + Table->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    const int wanted = columns + margins.left() + margins.right();
    const QRect screen = this->screen()->availableGeometry();
    resize(std::min(std::max(wanted, width()), screen.width()), std::min(height(), screen.height()));
}

} // namespace zel
