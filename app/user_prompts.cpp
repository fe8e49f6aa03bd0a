#include "app/user_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "app/operator_dialog.h"

namespace zel {
namespace {

// A key held down answers nothing. The question comes up under a key that
// started it (Enter on a bench line starts that line): the key's repeats
// must not press Yes for a technician who has not read the question yet.
class HeldKeysIgnored final : public QObject {
public:
    explicit HeldKeysIgnored(QWidget& box)
        : box_(box)
    {
        qApp->installEventFilter(this);
    }
    ~HeldKeysIgnored() override { qApp->removeEventFilter(this); }
    HeldKeysIgnored(const HeldKeysIgnored&) = delete;
    HeldKeysIgnored& operator=(const HeldKeysIgnored&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
            || event->type() == QEvent::ShortcutOverride;
        auto* widget = qobject_cast<QWidget*>(watched);
        return key && static_cast<QKeyEvent*>(event)->isAutoRepeat() && widget
            && (widget == &box_ || box_.isAncestorOf(widget));
    }

private:
    QWidget& box_;
};

} // namespace

// The questions break their lines with CR LF; the box wants a plain LF.
bool DialogPrompts::confirm(QWidget* parent, const QString& question)
{
    QString shown = question;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), shown, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    box.setEscapeButton(box.addButton(QStringLiteral("No"), QMessageBox::NoRole));
    box.setDefaultButton(yes);
    const HeldKeysIgnored heldKeys(box);
    box.exec();
    return box.clickedButton() == yes;
}

// No filter and no title; the dialog starts at the program file, so the
// platform decides the folder it opens in.
QString DialogPrompts::chooseFile(QWidget* parent)
{
    // The technician's own folder, nothing chosen yet.
    return QFileDialog::getOpenFileName(parent, QString(), QDir::homePath());
}

void DialogPrompts::showError(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), message);
}

std::optional<QString> DialogPrompts::askOperator(QWidget* parent, const QString& current, bool required)
{
    OperatorDialog dialog(current, required, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.name();
}

} // namespace zel
