#pragma once
// The firmware overview: a small modal dialog that lists what the image store
// offers, one row per firmware (target device, version, platform, board print,
// build date, bootloader kind and version). The embedded images come highest
// index first; the header read from a firmware file comes before them while it
// is the selected entry. The dialog only reads the store.
//
// One instance lives as long as the main window and is reused: each Execute
// rebuilds the rows, places the dialog and makes it as wide as its columns.

#include <QDialog>

#include <functional>

#include "catalogue/firmware_header.h"
#include "catalogue/image_store.h"

class QFrame;
class QPushButton;
class QTreeWidget;

namespace zel {

class TfrmInfo : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog and returns its result; exec() unless a test replaced it.
    using ModalRunner = std::function<int(QDialog&)>;

    explicit TfrmInfo(QWidget* parent = nullptr);

    // Fills the list from the store (its file slot first when `withFileSlot`),
    // puts the dialog's outer left, top edge at ALeft, ATop with the outer
    // height AHeight, sizes it to its columns and shows it modally. Returns
    // the modal result.
    int Execute(int ALeft, int ATop, int AHeight, const ImageStore& store, bool withFileSlot);

    // Appends the row of one firmware header.
    void addRow(const TBl3FileHeader& header);

    // Sizes every column to the wider of its header and its content, plus 5
    // pixels, and returns the sum of the column widths.
    static int fitColumns(QTreeWidget& listView);

    // Test seam: runs the dialog in place of exec(), e.g. without a modal loop.
    void setModalRunner(ModalRunner runner) { modalRunner_ = std::move(runner); }

    QTreeWidget* ListView1;
    QFrame* Panel1;
    QPushButton* Button1;

private:
    void describeControls();
    void placeAt(int left, int top, int outerHeight);

    ModalRunner modalRunner_;
};

} // namespace zel
