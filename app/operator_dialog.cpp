#include "app/operator_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zel {

OperatorDialog::OperatorDialog(const QString& current, bool required, QWidget* parent)
    : QDialog(parent)
    , required_(required)
{
    setObjectName(QStringLiteral("dlgOperator"));
    setWindowTitle(QStringLiteral("Operator"));
    auto* prompt = new QLabel(required ? QStringLiteral("Your name, or scan your badge (required for every update):")
                                       : QStringLiteral("Your name, or scan your badge:"),
        this);
    edtName = new QLineEdit(current, this);
    edtName->setObjectName(QStringLiteral("edtOperatorName"));
    edtName->setAccessibleName(QStringLiteral("Operator"));
    edtName->setAccessibleDescription(QStringLiteral("The name every update record gives as its operator."));
    edtName->selectAll();
    prompt->setBuddy(edtName);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QDialogButtonBox::Ok);
    btnOk->setDefault(true);
    if (!required_)
        buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A required name: OK only once there is one.
    const auto allowOk = [this] { btnOk->setEnabled(!required_ || !name().isEmpty()); };
    connect(edtName, &QLineEdit::textChanged, this, allowOk);
    allowOk();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(edtName);
    layout->addWidget(buttons);
    edtName->setFocus();
}

QString OperatorDialog::name() const
{
    return edtName->text().trimmed();
}

// Escape and the title bar's close leave the name as it was, unless one is
// required.
void OperatorDialog::reject()
{
    if (!required_)
        QDialog::reject();
}

} // namespace zel
