#include "app/history_dialog.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/design_scale.h"
#include "app/report_period_dialog.h"
#include "catalogue/wire_text.h"
#include "documents/certificate.h"
#include "documents/period_report.h"
#include "documents/placed_file.h"
#include "history/record_columns.h"
#include "station/run_texts.h"

namespace zel {
namespace {

// A column of sentences, a reason say, is this wide at the most; its text
// wraps onto further lines of the row, so that it reads whole without
// scrolling sideways.
constexpr int kProseWidth = 360;
// A column narrowed to fit the screen keeps at least this width.
constexpr int kNarrowestColumn = 40;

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

bool isColumn(const RecordColumn& column, std::string_view name)
{
    return column.name == name;
}

// A cell's text; a time in UTC shows as the machine's local time. A run
// whose program still writes its record (`going`) is going, not unfinished.
QString cellText(const RecordColumn& column, const RunRecord& record, bool going)
{
    if (isColumn(column, "result_text") && going)
        return QStringLiteral("going");
    if (isColumn(column, "module_version_after"))
        return QString::fromStdString(moduleAfterText(record));
    if (isColumn(column, "uuid"))
        return QString::fromStdString(recordName(record));
    const ColumnValue value = column.shown(record);
    if (const auto* time = std::get_if<std::string>(&value); time && column.utcTime)
        return QString::fromStdString(localTimeText(*time));
    return cellText(value);
}

// A cell's tooltip: its whole text; the record's whole UUID, which its cell
// shortens as listings do.
QString toolTipText(const RecordColumn& column, const RunRecord& record, const QString& text)
{
    if (isColumn(column, "uuid") && !record.uuid.empty())
        return QString::fromStdString(record.uuid);
    return text;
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

// The file dialog of the desktop, which asks before it replaces a file.
QString askWhereToSave(QWidget& parent, const QString& title, const QString& suggested)
{
    return QFileDialog::getSaveFileName(&parent, title, suggested, QStringLiteral("PDF documents (*.pdf)"));
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// Where a row's record is in the records as read: the rows are sorted by
// whichever column was clicked.
constexpr int kRecordIndexRole = Qt::UserRole;

const QString kCertificateOffered = QStringLiteral("Saves the certificate of the selected update record as a PDF.");

// The day of a record's start, in UTC as the record writes it.
QDate startDay(const RunRecord& record)
{
    return QDate::fromString(QString::fromStdString(record.startTime.substr(0, 10)), Qt::ISODate);
}

// The days of the oldest and the newest record; this month's first and
// last day (UTC) where there is none.
std::pair<QDate, QDate> shownDays(const std::vector<RunRecord>& records)
{
    QDate first;
    QDate last;
    for (const auto& record : records) {
        const QDate day = startDay(record);
        if (!day.isValid())
            continue;
        first = first.isValid() ? std::min(first, day) : day;
        last = last.isValid() ? std::max(last, day) : day;
    }
    if (first.isValid())
        return {first, last};
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const QDate month(today.year(), today.month(), 1);
    return {month, month.addMonths(1).addDays(-1)};
}

// The start of `day` in UTC as records write a time: "2026-12-01T00:00:00.000Z".
std::string dayStart(QDate day)
{
    return isoUtcText(std::chrono::system_clock::from_time_t(day.startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
}

} // namespace

TfrmHistory::TfrmHistory(QWidget* parent)
    : QDialog(parent)
    , Table(new QTableWidget(this))
    , Warning(new QLabel(this))
    , btnCertificate(new QPushButton(QStringLiteral("Certificate…"), this))
    , btnReport(new QPushButton(QStringLiteral("Report…"), this))
    , Outcome(new QLabel(this))
    , modalRunner_([](QDialog& dialog) { return dialog.exec(); })
    , saveAsker_(askWhereToSave)
{
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("History"));
    Table->setObjectName(QStringLiteral("Table"));
    Table->setColumnCount(static_cast<int>(shownColumns().size()));
    QStringList titles;
    for (const RecordColumn* column : shownColumns())
        titles << QString::fromLatin1(column->title);
    Table->setHorizontalHeaderLabels(titles);
    for (int column = 0; column < Table->columnCount(); ++column)
        Table->horizontalHeaderItem(column)->setToolTip(titles[column]);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->verticalHeader()->hide();
    Table->setTabKeyNavigation(false); // the arrow keys move through the cells, Tab on to Close
    Table->setWordWrap(true);
    Warning->setObjectName(QStringLiteral("Warning"));
    Warning->setWordWrap(true);
    Warning->hide();
    Outcome->setObjectName(QStringLiteral("Outcome"));
    Outcome->setWordWrap(true);
    Outcome->setTextFormat(Qt::PlainText); // it names a file the technician chose
    Outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Outcome->hide();
    btnCertificate->setObjectName(QStringLiteral("btnCertificate"));
    btnCertificate->setAutoDefault(false);
    btnReport->setObjectName(QStringLiteral("btnReport"));
    btnReport->setAutoDefault(false);
    // Certificate… and Report… beside the button box rather than in it: the
    // box orders the focus of its own buttons when it lays them out.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(btnCertificate);
    buttonRow->addWidget(btnReport);
    buttonRow->addWidget(buttons, 1);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnCertificate, &QPushButton::clicked, this, &TfrmHistory::saveCertificate);
    connect(btnReport, &QPushButton::clicked, this, &TfrmHistory::saveReport);
    connect(Table, &QTableWidget::currentCellChanged, this, &TfrmHistory::offerCertificate);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Warning);
    layout->addWidget(Table);
    layout->addWidget(Outcome);
    layout->addLayout(buttonRow);
    describeControls(*buttons->button(QDialogButtonBox::Close));
    resize(900, 400);
}

// What a screen reader says of the dialog's controls, and their keys: the
// arrow keys move through the records (a screen reader reads a cell's whole
// text, however narrow its column), Tab goes on to Close, which is the
// default button (Enter), and Escape closes the dialog as Close does.
void TfrmHistory::describeControls(QPushButton& close)
{
    setAccessibleDescription(QStringLiteral("The update records of this machine, newest first."));
    Table->setAccessibleName(QStringLiteral("Update records"));
    Table->setAccessibleDescription(
        QStringLiteral("One row for every update run, newest first: its start, port, adapter, logger, module before, "
                       "image, module after, result, reason, repeats, bytes sent, seconds and the record's id (the "
                       "start of its UUID, the whole in its tooltip). A click on a column's "
                       "title sorts by it."));
    Warning->setAccessibleName(QStringLiteral("Warning"));
    Warning->setAccessibleDescription(QStringLiteral("Why the update history cannot be read."));
    btnCertificate->setAccessibleName(QStringLiteral("Certificate"));
    btnCertificate->setAccessibleDescription(kCertificateOffered);
    btnReport->setAccessibleName(QStringLiteral("Report"));
    btnReport->setAccessibleDescription(
        QStringLiteral("Saves the report of the update records of a period, with the check of their chain, as a PDF."));
    Outcome->setAccessibleName(QStringLiteral("Saved"));
    Outcome->setAccessibleDescription(QStringLiteral("What came of the document last saved."));
    close.setDefault(true);
    close.setAccessibleDescription(QStringLiteral("Closes the history. Keys: Enter or Escape."));
    setTabOrder(Table, btnCertificate);
    setTabOrder(btnCertificate, btnReport);
    setTabOrder(btnReport, &close);
}

const RunRecord* TfrmHistory::currentRecord() const
{
    const QTableWidgetItem* item = Table->currentRow() < 0 ? nullptr : Table->item(Table->currentRow(), 0);
    if (!item)
        return nullptr;
    const auto index = item->data(kRecordIndexRole).toULongLong();
    return index < records_.size() ? &records_[index] : nullptr;
}

void TfrmHistory::offerCertificate()
{
    const RunRecord* record = currentRecord();
    const auto why = record ? documents::uncertifiable(*record) : std::optional<std::string>("no update record is selected");
    btnCertificate->setEnabled(!why);
    btnCertificate->setToolTip(why ? QString::fromStdString(wireText(*why)) : kCertificateOffered);
}

void TfrmHistory::saveCertificate()
{
    const RunRecord* record = currentRecord();
    if (!record || documents::uncertifiable(*record))
        return;
    const QString suggested = QDir(documentsFolder()).filePath(QString::fromStdString(documents::certificateName(*record)));
    const QString file = saveAsker_(*this, QStringLiteral("Save the certificate"), suggested);
    if (file.isEmpty())
        return;
    std::string said;
    try {
        documents::placeFile(file.toStdString(), documents::certificateOf(*record), documents::Placing::Replace);
        said = "Certificate of update record " + record->uuid + " written to " + file.toStdString();
    } catch (const std::exception& error) {
        said = "Certificate not written: ";
        said += error.what();
    }
    tell(said);
}

// The period, then the file; the report of the history as the command line
// makes it.
void TfrmHistory::saveReport()
{
    if (!history_)
        return;
    const auto [first, last] = shownDays(records_);
    ReportPeriodDialog period(first, last, this);
    if (modalRunner_(period) != QDialog::Accepted)
        return;
    const QString name = QStringLiteral("report-%1-to-%2.pdf")
                             .arg(period.from().toString(Qt::ISODate), period.to().toString(Qt::ISODate));
    const QString file = saveAsker_(*this, QStringLiteral("Save the report"), QDir(documentsFolder()).filePath(name));
    if (file.isEmpty())
        return;
    RecordFilter filter;
    filter.since = dayStart(period.from());
    filter.until = dayStart(period.to().addDays(1));
    std::string said;
    // Checking the chain and drawing the table of a long period take a
    // second or two: the pointer says so meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    try {
        const std::size_t records = documents::writePeriodReport(*history_, filter, file.toStdString(), "zel-update");
        said = documents::reportWrittenLine(records, filter, file.toStdString());
    } catch (const std::exception& error) {
        said = "Report not written: ";
        said += error.what();
    }
    tell(said);
}

void TfrmHistory::tell(const std::string& said)
{
    Outcome->setText(QString::fromStdString(wireText(said)));
    Outcome->show();
}

int TfrmHistory::Execute(const UpdateHistory& history)
{
    const auto records = history.list();
    const auto going = history.going();
    Warning->setVisible(!records);
    Warning->setText(records ? QString() : QString::fromStdString(records.error().warning));
    records_ = records ? *records : std::vector<RunRecord>{};
    Outcome->hide();
    btnReport->setEnabled(records.has_value());
    fill(going ? *going : std::set<std::int64_t>{});
    history_ = &history;
    const int result = modalRunner_(*this);
    history_ = nullptr;
    return result;
}

// The store gives the records newest first; the table starts in that order
// and sorts by whichever column is clicked afterwards. Every cell's text is
// also its tooltip: a column narrowed to fit the screen may wrap or cut it.
void TfrmHistory::fill(const std::set<std::int64_t>& going)
{
    Table->setSortingEnabled(false);
    Table->setRowCount(static_cast<int>(records_.size()));
    for (int row = 0; row < Table->rowCount(); ++row) {
        const RunRecord& record = records_[static_cast<std::size_t>(row)];
        const bool goesOn = !record.finished() && record.id && going.contains(*record.id);
        for (int column = 0; column < Table->columnCount(); ++column) {
            const QString text = cellText(*shownColumns()[static_cast<std::size_t>(column)], record, goesOn);
            auto* item = new QTableWidgetItem(text);
            item->setToolTip(toolTipText(*shownColumns()[static_cast<std::size_t>(column)], record, text));
            Table->setItem(row, column, item);
        }
        Table->item(row, 0)->setData(kRecordIndexRole, QVariant::fromValue(static_cast<qulonglong>(row)));
    }
    Table->resizeColumnsToContents();
    wrapProse();
    narrowToFit(roomForColumns());
    Table->resizeRowsToContents();
    Table->setSortingEnabled(true);
    Table->horizontalHeader()->setSortIndicatorShown(true);
    Table->sortItems(0, Qt::DescendingOrder);
    Table->setCurrentCell(Table->rowCount() > 0 ? 0 : -1, 0);
    offerCertificate();
    fitToContents();
}

void TfrmHistory::wrapProse()
{
    for (int column = 0; column < Table->columnCount(); ++column) {
        if (shownColumns()[static_cast<std::size_t>(column)]->prose && Table->columnWidth(column) > kProseWidth)
            Table->setColumnWidth(column, kProseWidth);
    }
}

// The widest columns narrowed to one width, the widest that lets every
// column fit `room` side by side: their texts wrap onto further lines of the
// row, so the table needs no sideways scroll bar.
void TfrmHistory::narrowToFit(int room)
{
    std::vector<int> widths;
    for (int column = 0; column < Table->columnCount(); ++column)
        widths.push_back(Table->columnWidth(column));
    const auto fits = [&widths, room](int widest) {
        int total = 0;
        for (const int width : widths)
            total += std::min(width, widest);
        return total <= room;
    };
    int widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    if (fits(widest))
        return;
    // The widest width that fits, found between the narrowest a column
    // keeps and the widest column's.
    int narrow = kNarrowestColumn;
    while (narrow < widest) {
        const int middle = narrow + (widest - narrow + 1) / 2;
        if (fits(middle))
            narrow = middle;
        else
            widest = middle - 1;
    }
    for (int column = 0; column < Table->columnCount(); ++column)
        Table->setColumnWidth(column, std::min(widths[static_cast<std::size_t>(column)], narrow));
}

// The screen's available width less the dialog's frame and margins, the
// table's border and its vertical scroll bar: what its columns may take.
int TfrmHistory::roomForColumns()
{
    const QMargins frame = frameMargins(*this);
    const QMargins margins = layout()->contentsMargins();
    return screen()->availableGeometry().width() - frame.left() - frame.right() - margins.left() - margins.right()
        - besideColumns();
}

int TfrmHistory::besideColumns() const
{
    return 2 * Table->frameWidth() + Table->verticalScrollBar()->sizeHint().width();
}

// As wide as the table's columns need, so that every result and reason can
// be read, but never wider than the screen, frame included.
void TfrmHistory::fitToContents()
{
    const QMargins margins = layout()->contentsMargins();
    const int wanted = Table->horizontalHeader()->length() + besideColumns() + margins.left() + margins.right();
    const QMargins frame = frameMargins(*this);
    const QRect screen = this->screen()->availableGeometry();
    resize(std::min(std::max(wanted, width()), screen.width() - frame.left() - frame.right()),
        std::min(height(), screen.height() - frame.top() - frame.bottom()));
}

} // namespace zel
