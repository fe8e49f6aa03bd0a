#pragma once
// The operator's name, asked when a window opens and whenever the technician
// clicks the name: one line to type it in, or to scan a badge into, since a
// barcode scanner types the badge's number and Enter, and Enter accepts. A
// name the bench's settings require (station/update_rules.h) cannot be left
// out: OK waits for it and the dialog cannot be dismissed.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace zel {

class OperatorDialog final : public QDialog {
    Q_OBJECT
public:
    OperatorDialog(const QString& current, bool required, QWidget* parent = nullptr);

    // The name as typed, without the blanks around it.
    QString name() const;

    void reject() override;

private:
    QLineEdit* edtName = nullptr;
    QPushButton* btnOk = nullptr;
    bool required_;
};

} // namespace zel
