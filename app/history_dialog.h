#pragma once
// Info > History: the update records of this machine in a table, newest
// first, one row per run, times in the machine's local time; a click on a
// column's header sorts by it. The dialog opens as wide as its columns need,
// within the screen: where they need more, the widest are narrowed and their
// texts wrap, each whole in its cell's tooltip. A record is named by its
// UUID, as listings and the records server name it: its first 8 hex digits,
// the whole UUID in the tooltip. A run still going says
// "going"; one whose program is gone, "unfinished". A history that cannot be
// read shows its warning above an empty table.
//
// Certificate… saves the certificate of the selected record
// (documents/certificate.h) where the technician chooses; it is offered for
// a sealed, finished record only, and its tooltip says why another cannot
// have one. Report… asks a period (app/report_period_dialog.h), From and To
// defaulting to the days of the oldest and newest record shown (this month's
// first and last day where there is none), and a file, and saves the
// period's report of this history (documents/period_report.h), as
// zel-update-cli --history --report does. What came of either stands below
// the table.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "history/update_history.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace zel {

class TfrmHistory : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog and returns its result; exec() unless a test replaced it.
    using ModalRunner = std::function<int(QDialog&)>;
    // Asks where a document goes, under the title `title`, offering
    // `suggested`; empty when the technician cancels. A file dialog that
    // confirms replacing a file, unless a test replaced it.
    using SaveAsker = std::function<QString(QWidget& parent, const QString& title, const QString& suggested)>;

    explicit TfrmHistory(QWidget* parent = nullptr);

    // Reads the records from `history` and shows them modally; Report…
    // reports of `history` while it shows them.
    int Execute(const UpdateHistory& history);

    void setModalRunner(ModalRunner runner) { modalRunner_ = std::move(runner); }
    void setSaveAsker(SaveAsker asker) { saveAsker_ = std::move(asker); }

    QTableWidget* Table;
    QLabel* Warning;
    QPushButton* btnCertificate;
    QPushButton* btnReport;
    QLabel* Outcome; // what came of the last document saved

private:
    void describeControls(QPushButton& close);
    // The record of the table's current row; none where no row is current.
    const RunRecord* currentRecord() const;
    // Certificate… offered for the current record, or why it cannot be.
    void offerCertificate();
    void saveCertificate();
    void saveReport();
    // Says what came of saving a document.
    void tell(const std::string& said);
    // `going`: the ids of the records whose run still goes on.
    void fill(const std::set<std::int64_t>& going);
    // Narrows the columns of sentences, their rows growing to hold them.
    void wrapProse();
    void narrowToFit(int room);
    int roomForColumns();
    int besideColumns() const;
    void fitToContents();

    ModalRunner modalRunner_;
    SaveAsker saveAsker_;
    std::vector<RunRecord> records_; // as read, in the store's order: each row's item holds its index
    const UpdateHistory* history_ = nullptr; // while Execute() shows it
};

} // namespace zel
