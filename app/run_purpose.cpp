/*
 * Holds one operator name and one reason for all bound windows. A change enters through
 * askOperator or setReason, is stored, and goes through hand, which passes both values to the
 * session and then emits changed, on which each bound window redraws from the stored values. The
 * session is held by reference and has to outlive the keeper.
 */
#include "app/run_purpose.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace zel {
namespace {

// Blank text counts as not given: "  WO 12 " becomes "WO 12", while three spaces become nullopt.
std::optional<std::string> given(const QString& text)
{
    const QString plain = text.trimmed();
    return plain.isEmpty() ? std::nullopt : std::optional<std::string>(plain.toStdString());
}

QString operatorCaption(const QString& name)
{
    return QStringLiteral("Operator: ") + (name.isEmpty() ? QStringLiteral("none") : name);
}

} // namespace

RunPurposeKeeper::RunPurposeKeeper(Session& session, std::shared_ptr<UserPrompts> prompts, QObject* parent)
    : QObject(parent)
    , session_(session)
    , prompts_(std::move(prompts))
{
}

void RunPurposeKeeper::askOperatorWhereRequired(QWidget* parent)
{
    if (session_.rules().operatorRequired && operatorName_.isEmpty())
        askOperator(parent);
}

void RunPurposeKeeper::askOperator(QWidget* parent)
{
    const auto name = prompts_->askOperator(parent, operatorName_, session_.rules().operatorRequired);
    if (!name)
        return;
    // Trimmed before it is stored, so that a name of blanks counts as empty in the caption and in
    // askOperatorWhereRequired.
    operatorName_ = name->trimmed();
    hand();
}

void RunPurposeKeeper::setReason(const QString& reason)
{
    // Also ends the round trip: changed makes show set the other window's field, whose textChanged
    // comes back here with the same text. The reason is stored untrimmed, or show would delete a
    // space just typed at its end.
    if (reason == reason_)
        return;
    reason_ = reason;
    hand();
}

void RunPurposeKeeper::hand()
{
    session_.setPurpose({given(operatorName_), given(reason_)});
    emit changed();
}

// The other window's changes show here too; the field keeps its cursor while
// the technician types in it.
void RunPurposeKeeper::bind(QAbstractButton* operatorButton, QLineEdit* reasonField)
{
    const auto show = [this, operatorButton, reasonField] {
        operatorButton->setText(operatorCaption(operatorName_));
        operatorButton->setToolTip(operatorName_.isEmpty()
                ? QStringLiteral("Nobody named: click to give the operator's name.")
                : QStringLiteral("Click to change the operator's name."));
        if (reasonField->text() != reason_)
            reasonField->setText(reason_);
    };
    // Runs before textChanged is connected, so the stored reason replaces the field's text and not
    // the other way round.
    show();
    // The button is the context object, so the connection ends with it; reasonField must live as
    // long as the button.
    connect(this, &RunPurposeKeeper::changed, operatorButton, show);
    connect(operatorButton, &QAbstractButton::clicked, this,
        [this, operatorButton] { askOperator(operatorButton->window()); });
    connect(reasonField, &QLineEdit::textChanged, this, &RunPurposeKeeper::setReason);
    reasonField->setPlaceholderText(QStringLiteral("Reason for the update"));
    reasonField->setToolTip(QStringLiteral("The reason every update record gives (a work order number or a short "
                                           "text), until it is changed."));
    operatorButton->setAccessibleDescription(QStringLiteral("The operator every update record names; opens the "
                                                            "operator dialog to change it."));
    reasonField->setAccessibleName(QStringLiteral("Reason"));
    reasonField->setAccessibleDescription(reasonField->toolTip());
}

} // namespace zel
