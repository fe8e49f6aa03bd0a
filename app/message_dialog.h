#pragma once
// The message dialog: one result text of a run (success or failure), laid over
// the lower part of the main window, 10 pixels inside its left, right and
// bottom edges. Long texts wrap; the dialog keeps its height. It has no close
// box: OK (or Enter, or Escape) closes it. A failure's reason in plain words stands under
// its result text, and the dialog grows until both read whole.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace zel {

class TfrmMessage : public QDialog {
    Q_OBJECT

public:
    // How showMsg shows the dialog. Tests show it without a modal loop of its
    // own, so that they can look at it and go on.
    enum class Display { Modal, Modeless };

    explicit TfrmMessage(QWidget* mainWindow);

    // x, y, w, h: the main window's outer frame. Places the dialog over it,
    // shows sMsg and returns once OK was clicked (Modal) or at once (Modeless).
    // A reason, when given, stands under the text: the dialog grows upwards
    // until both fit, as far as the screen's available height allows (only
    // what is still left over is scrolled to); taller than the room above
    // the main window's bottom, it stays on the screen. Without a reason it
    // keeps its height.
    void showMsg(const QString& sMsg, int x, int y, int w, int h, const QString& reason = {});

    void setDisplay(Display display) { FDisplay = display; }
    QString text() const { return Memo1->toPlainText(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Button1Click();
    void describeControls();
    void layOut();
    QRect screenAt(int x, int y, int w, int h) const;
    int heightFor(int heightAtMost) const;

    QWidget* Panel1;
    QPushButton* Button1;
    QPlainTextEdit* Memo1;
    Display FDisplay = Display::Modal;
};

} // namespace zel
