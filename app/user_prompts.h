#pragma once
// What the main window asks the user outside the run itself: the Yes/No
// questions, the choice of a firmware file and the error box of a header that
// cannot be read. The program uses the platform's dialogs; tests give scripted
// answers instead.

#include <QString>
#include <QWidget>

namespace zel {

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // A Yes/No question with the caption "Confirm"; true for Yes.
    virtual bool confirm(QWidget* parent, const QString& question) = 0;
    // The full name of a chosen file, or an empty text when the user cancelled.
    virtual QString chooseFile(QWidget* parent) = 0;
    virtual void showError(QWidget* parent, const QString& message) = 0;
};

// The platform's question box, open-file dialog and error box.
class DialogPrompts final : public UserPrompts {
public:
    bool confirm(QWidget* parent, const QString& question) override;
    QString chooseFile(QWidget* parent) override;
    void showError(QWidget* parent, const QString& message) override;
};

} // namespace zel
