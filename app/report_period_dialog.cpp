/*
 * Asks for a first and a last day. The constructor makes both date fields, ties the lower limit of
 * the second to the value of the first and wires the buttons to accept and reject. from and to
 * read the fields at the moment of the call, and a cancelled dialog still returns what was
 * entered, so the caller has to check the dialog's result first.
 */
#include "app/report_period_dialog.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zel {
namespace {

QDateEdit* dateEdit(QDate date, const char* name, const QString& description, QWidget* parent)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    edit->setAccessibleDescription(description);
    return edit;
}

} // namespace

ReportPeriodDialog::ReportPeriodDialog(QDate from, QDate to, QWidget* parent)
    : QDialog(parent)
    , edtFrom(dateEdit(from, "edtFrom", QStringLiteral("The first day of the period, in UTC."), this))
    , edtTo(dateEdit(to, "edtTo", QStringLiteral("The last day of the period, in UTC: its runs are in it."), this))
{
    setObjectName(QStringLiteral("frmReportPeriod"));
    setWindowTitle(QStringLiteral("Report"));
    setAccessibleDescription(QStringLiteral("The period whose update records the report holds."));
    edtFrom->setAccessibleName(QStringLiteral("From"));
    edtTo->setAccessibleName(QStringLiteral("To"));
    // dateChanged reports later changes only, so the first limit is set by hand. A `to` earlier
    // than `from` is raised to `from`.
    edtTo->setMinimumDate(from);
    // A limit above the current To pulls To up with it: with From on the 3rd and To on the 5th,
    // moving From to the 8th makes To the 8th. Moving From back lowers the limit but leaves To on
    // the 8th.
    connect(edtFrom, &QDateEdit::dateChanged, edtTo, &QDateEdit::setMinimumDate);
    auto* explained = new QLabel(QStringLiteral("The update records of the runs started in these days (UTC):"), this);
    explained->setWordWrap(true);
    auto* dates = new QFormLayout;
    // The ampersand makes Alt+F jump to the field, as the form layout makes the label its buddy.
    dates->addRow(QStringLiteral("&From"), edtFrom);
    dates->addRow(QStringLiteral("&To"), edtTo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleDescription(QStringLiteral("Asks where the report goes."));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explained);
    layout->addLayout(dates);
    layout->addWidget(buttons);
}

QDate ReportPeriodDialog::from() const
{
    return edtFrom->date();
}

QDate ReportPeriodDialog::to() const
{
    return edtTo->date();
}

} // namespace zel
