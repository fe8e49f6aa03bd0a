#pragma once
// Who runs the updates and why, as both windows show and change it: the
// operator's name (asked by app/operator_dialog.h when a window opens where
// the bench's settings require it, and whenever its Operator button is
// clicked) and the reason for the update (a
// field in each window, for every run until it is changed). One for the
// program: a name given in the bench is the main window's too. Every change
// goes to the session at once (Session::setPurpose), so that each run's
// record names the operator and the reason as they stood when it started.

#include <QObject>
#include <QString>

#include <memory>

#include "app/user_prompts.h"
#include "station/session.h"

class QAbstractButton;
class QLineEdit;
class QWidget;

namespace zel {

class RunPurposeKeeper final : public QObject {
    Q_OBJECT
public:
    RunPurposeKeeper(Session& session, std::shared_ptr<UserPrompts> prompts, QObject* parent = nullptr);

    QString operatorName() const { return operatorName_; }
    QString reason() const { return reason_; }
    // The operator dialog, with the name as it stands; a name accepted takes
    // its place, an empty one leaves none, a dismissed dialog changes nothing.
    void askOperator(QWidget* parent);
    // The same when a window opens, where the settings require the name and
    // none is given yet.
    void askOperatorWhereRequired(QWidget* parent);
    void setReason(const QString& reason);

    // A window's controls show the purpose and change it: `operatorButton`
    // says "Operator: NAME" and opens the dialog, `reasonField` is the reason.
    void bind(QAbstractButton* operatorButton, QLineEdit* reasonField);

signals:
    void changed();

private:
    void hand();

    Session& session_;
    std::shared_ptr<UserPrompts> prompts_;
    QString operatorName_;
    QString reason_;
};

} // namespace zel
