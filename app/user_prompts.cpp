#include "app/user_prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zel {

// The questions break their lines with CR LF; the box wants a plain LF.
bool DialogPrompts::confirm(QWidget* parent, const QString& question)
{
    QString shown = question;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), shown, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    box.setEscapeButton(box.addButton(QStringLiteral("No"), QMessageBox::NoRole));
    box.setDefaultButton(yes);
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

} // namespace zel
