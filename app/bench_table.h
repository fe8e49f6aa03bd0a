#pragma once
// The bench's table: one line per logger port, in the order the ports came,
// named by its short name (the whole path in its tooltip), with the adapter's
// serial number, the logger's class and version, the
// module's version before and after, a progress bar with bytes per second and
// time left, the automatic repeats, the state and the result with its reason.
// The state shows as a colour and as a symbol and word, so that it reads
// without colour too. Each line has its own Start and Cancel, and the chosen
// line's keys (app/bench_keys.h) press them.
//
// A screen reader reads each line's state cell as its port and state word,
// with the reason as its description ("first: failed", "The logger ...");
// the port cell's description is the port's whole path, the last cell's name
// says which key acts on the line now. The buttons stand in their cells,
// outside the cells a screen reader walks, so the keys are how it reaches
// them; they take no focus of their own.

#include <QString>
#include <QTableWidget>

#include <string>

#include "app/bench_row.h"

class QPushButton;

namespace zel {

class BenchTable : public QTableWidget {
    Q_OBJECT
public:
    enum Column { Port, Adapter, Logger, Module, Progress, Repeats, State, Result, Actions, ColumnCount };

    explicit BenchTable(QWidget* parent = nullptr);

    // Shows `row` in its line; a port new to the table gets a line at the
    // end. `closing`: the bench waits for its runs to end, nothing starts.
    void showRow(const BenchRow& row, bool closing);

    // The line of `port`, or -1.
    int lineOf(const std::string& port) const;
    // The port of `line`, its whole path.
    std::string portOf(int line) const;
    // The line chosen by mouse or arrow keys, or -1.
    int chosenLine() const;
    QString text(int line, Column column) const;
    QPushButton* startButton(int line) const;
    QPushButton* cancelButton(int line) const;

signals:
    void startClicked(const std::string& port);
    void cancelClicked(const std::string& port);

private:
    int addLine(const std::string& port);
    void fitPort(const std::string& text);
    void showTexts(int line, const BenchRow& row);
    void showProgress(int line, const BenchRow& row);
    void showButtons(int line, const BenchRow& row, bool closing);
    QPushButton* chosen(QPushButton* (BenchTable::*button)(int) const) const;
    void setText(int line, Column column, const QString& text);
};

// The symbol and word of a state, and its colour.
QString stateLabel(const BenchRow& row);
QColor stateColour(const BenchRow& row);

} // namespace zel
