#pragma once
// The bench's keys: a technician works the bench from the keyboard alone.
// The arrow keys choose a line (the table's own keys; Tab goes on to the
// next control), and
//
//   Enter        the chosen line's Start
//   Delete       the chosen line's Cancel
//   Ctrl+Enter   Start all
//   Ctrl+Delete  Cancel all
//
// The chosen line's keys work while the table has the focus, the others
// anywhere in the bench; the keypad's Enter is Enter. A key presses its
// button, so it does what a click does (Start and Start all ask their
// question first), and nothing while the button cannot be pressed. A key
// held down presses once, as one click does.

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace zel {

enum class BenchShortcut { StartLine, CancelLine, StartAll, CancelAll };

// The key as tooltips and descriptions name it: "Ctrl+Enter".
QString keyName(BenchShortcut key);
// "Start all (Ctrl+Enter)", as a tooltip names a button with its key.
QString withKey(const QString& what, BenchShortcut key);
// "Asks every run to stop. Key: Ctrl+Delete.", as a screen reader describes
// a button with its key; a line's key works "on its line".
QString describedWithKey(const QString& description, BenchShortcut key);

// Presses the button that `button` gives when `key` is pressed in `where`
// (the table for the chosen line's keys, else the bench); none given, the
// key does nothing.
void pressOnKey(BenchShortcut key, QWidget* where, std::function<QPushButton*()> button);

} // namespace zel
