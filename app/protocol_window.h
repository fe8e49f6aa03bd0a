#pragma once
// The report window: the run's log. Every line the main window reports is
// appended with the time of day ("hh-nn-ss -> text"); the view follows the
// newest line. Shown only in the internal mode, docked under the main window,
// which empties it at the start of each run. It has no close box: the main
// window decides whether it is shown. Its lines are read from the keyboard
// as well, and a screen reader names them.

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace zel {

class TfrmProtocol : public QWidget {
    Q_OBJECT

public:
    // Creates the window hidden, docked under mainWindow and as wide as it.
    explicit TfrmProtocol(QWidget* mainWindow);

    void Add(const QString& sLine);
    void Clear();

    // The lines shown, oldest first.
    QStringList lines() const;

private:
    void describeControls();
    void FormCreate(QWidget& mainWindow);

    QPlainTextEdit* Memo1;
};

} // namespace zel
