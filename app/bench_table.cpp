#include "app/bench_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>

namespace zel {
namespace {

constexpr int kProgressWidth = 260;

QString qText(const std::string& text)
{
    return QString::fromStdString(text);
}

const char* stateSymbol(RowState state)
{
    switch (state) {
    case RowState::Ready:
        return "\u25CB"; // white circle
    case RowState::Unplugged:
        return "\u2013"; // dash
    case RowState::NotStarted:
        return "!";
    case RowState::Working:
        return "\u25B6"; // play
    case RowState::Ending:
        return "\u25A0"; // stop
    case RowState::Succeeded:
        return "\u2714"; // check mark
    case RowState::Cancelled:
        return "\u25A0";
    case RowState::Failed:
        return "\u2718"; // cross
    }
    return "";
}

QProgressBar* newProgressBar()
{
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    return bar;
}

QPushButton* newButton(const char* text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

QString stateLabel(const BenchRow& row)
{
    return QString::fromUtf8(stateSymbol(row.state())) + u' ' + qText(row.stateText());
}

QColor stateColour(RowState state)
{
    switch (state) {
    case RowState::Ready:
    case RowState::Unplugged:
        return {0xE4, 0xE4, 0xE4};
    case RowState::Working:
        return {0xC6, 0xDF, 0xFF};
    case RowState::NotStarted:
    case RowState::Ending:
    case RowState::Cancelled:
        return {0xFF, 0xDD, 0x99};
    case RowState::Succeeded:
        return {0xB5, 0xEB, 0xB5};
    case RowState::Failed:
        return {0xFF, 0xB3, 0xB3};
    }
    return {};
}

BenchTable::BenchTable(QWidget* parent)
    : QTableWidget(0, ColumnCount, parent)
{
    setObjectName(QStringLiteral("Table"));
    setHorizontalHeaderLabels({QStringLiteral("Port"), QStringLiteral("Adapter"), QStringLiteral("Logger"),
        QStringLiteral("Module"), QStringLiteral("Progress"), QStringLiteral("Repeats"), QStringLiteral("State"),
        QStringLiteral("Result"), QString()});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    verticalHeader()->hide();
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(Progress, QHeaderView::Fixed);
    header->resizeSection(Progress, kProgressWidth);
    header->setSectionResizeMode(Result, QHeaderView::Stretch);
}

int BenchTable::lineOf(const std::string& port) const
{
    const QString wanted = qText(port);
    for (int line = 0; line < rowCount(); ++line) {
        if (item(line, Port)->data(Qt::UserRole).toString() == wanted)
            return line;
    }
    return -1;
}

QString BenchTable::text(int line, Column column) const
{
    if (column == Progress)
        return static_cast<QProgressBar*>(cellWidget(line, Progress))->text();
    return item(line, column)->text();
}

QPushButton* BenchTable::startButton(int line) const
{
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
    item(line, Repeats)->setTextAlignment(Qt::AlignCenter);
    setCellWidget(line, Progress, newProgressBar());
    auto* actions = new QWidget;
    auto* layout = new QHBoxLayout(actions);
    layout->setContentsMargins(2, 0, 2, 0);
    auto* start = newButton("Start", "btnStart", actions);
    auto* cancel = newButton("Cancel", "btnCancel", actions);
    layout->addWidget(start);
    layout->addWidget(cancel);
    connect(start, &QPushButton::clicked, this, [this, port] { emit startClicked(port); });
    connect(cancel, &QPushButton::clicked, this, [this, port] { emit cancelClicked(port); });
    setCellWidget(line, Actions, actions);
    return line;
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
    setText(line, Port, qText(row.port) + (row.plugged ? QString() : QStringLiteral(" (unplugged)")));
    setText(line, Adapter, qText(row.adapter));
    setText(line, Logger, qText(row.logger));
    setText(line, Module, qText(row.moduleText()));
    item(line, Module)->setToolTip(row.moduleIncomplete()
            ? QStringLiteral("The module holds part of the image: update it again.")
            : QString());
    setText(line, Repeats, QString::number(row.repeats));
    const RowState state = row.state();
    setText(line, State, stateLabel(row));
    if (item(line, State)->background().color() != stateColour(state))
        item(line, State)->setBackground(stateColour(state));
    const QString result = qText(row.resultLine());
    setText(line, Result, result);
    item(line, Result)->setToolTip(result);

    auto* bar = static_cast<QProgressBar*>(cellWidget(line, Progress));
    const QString rate = qText(row.progressText());
    bar->setFormat(rate.isEmpty() ? QStringLiteral("%p%") : QStringLiteral("%p%  ") + rate);
    bar->setValue(row.progressValue());
    startButton(line)->setEnabled(row.startable() && !closing);
    cancelButton(line)->setEnabled(row.going && !row.ending);
}

} // namespace zel
