#include "app/history_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace zel {
namespace {

template <class T> QString text(const std::optional<T>& value)
{
    if (!value)
        return {};
    if constexpr (std::is_same_v<T, std::string>)
        return QString::fromStdString(*value);
    else
        return QString::number(*value);
}

QString resultOf(const RunRecord& r)
{
    return r.finished() ? text(r.resultText) : QStringLiteral("unfinished");
}

struct Column {
    const char* title;
    QString (*value)(const RunRecord&);
};

const std::array<Column, 12> kColumns{{
    {"Start (UTC)", [](const RunRecord& r) { return QString::fromStdString(r.startTime); }},
    {"Port", [](const RunRecord& r) { return QString::fromStdString(r.port); }},
    {"Adapter", [](const RunRecord& r) { return QString::fromStdString(r.adapter.serial); }},
    {"Logger", [](const RunRecord& r) { return text(r.loggerClass); }},
    {"Logger version", [](const RunRecord& r) { return text(r.loggerVersion); }},
    {"Module before", [](const RunRecord& r) { return text(r.moduleVersion); }},
    {"Image", [](const RunRecord& r) { return text(r.imageVersion); }},
    {"Module after", [](const RunRecord& r) { return text(r.moduleVersionAfter); }},
    {"Result", resultOf},
    {"Repeats", [](const RunRecord& r) { return QString::number(r.repeats); }},
    {"Bytes sent", [](const RunRecord& r) { return text(r.bytesSent); }},
    {"Seconds", [](const RunRecord& r) { return text(r.transferSeconds); }},
}};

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
    Table->setColumnCount(static_cast<int>(kColumns.size()));
    QStringList titles;
    for (const auto& column : kColumns)
        titles << QString::fromLatin1(column.title);
    Table->setHorizontalHeaderLabels(titles);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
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
            const QString value = kColumns[static_cast<std::size_t>(column)].value(records[static_cast<std::size_t>(row)]);
            Table->setItem(row, column, new QTableWidgetItem(value));
        }
    }
    Table->resizeColumnsToContents();
    Table->setSortingEnabled(true);
    Table->horizontalHeader()->setSortIndicatorShown(true);
    Table->sortItems(0, Qt::DescendingOrder);
}

} // namespace zel
