#pragma once
// The period of a report (documents/period_report.h), asked when the
// technician presses Report… in the History: From and To, whole days in UTC
// as the records' times are, To included; To never before From.

#include <QDate>
#include <QDialog>

class QDateEdit;

namespace zel {

class ReportPeriodDialog final : public QDialog {
    Q_OBJECT
public:
    ReportPeriodDialog(QDate from, QDate to, QWidget* parent = nullptr);

    QDate from() const;
    QDate to() const;

    QDateEdit* edtFrom;
    QDateEdit* edtTo;
};

} // namespace zel
