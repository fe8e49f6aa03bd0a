#pragma once
// What the windows ask the user outside the run itself: the Yes/No
// questions, the choice of a firmware file, the error box of a header that
// cannot be read and the operator's name (app/operator_dialog.h). The
// program uses the platform's dialogs and its own operator dialog; tests
// give scripted answers instead.

#include <QString>
#include <QWidget>

#include <optional>

namespace zel {

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // A Yes/No question with the caption "Confirm"; true for Yes.
    virtual bool confirm(QWidget* parent, const QString& question) = 0;
    // The full name of a chosen file, or an empty text when the user cancelled.
    virtual QString chooseFile(QWidget* parent) = 0;
    virtual void showError(QWidget* parent, const QString& message) = 0;
    // The operator's name as accepted, `current` given to change; none when
    // the dialog was dismissed. `required`: it cannot be dismissed, nor
    // accepted without a name.
    virtual std::optional<QString> askOperator(QWidget* parent, const QString& current, bool required) = 0;
};

// The platform's question box, open-file dialog and error box, and the
// program's operator dialog.
class DialogPrompts final : public UserPrompts {
public:
    bool confirm(QWidget* parent, const QString& question) override;
    QString chooseFile(QWidget* parent) override;
    void showError(QWidget* parent, const QString& message) override;
    std::optional<QString> askOperator(QWidget* parent, const QString& current, bool required) override;
};

} // namespace zel
