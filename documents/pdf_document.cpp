/*
 * Draws certificate and table pages with cairo into a PDF held in memory, has qpdf attach files to
 * it, and reads such attachments back from a PDF on disk. certificatePdf and tablePdf each give
 * drawnPdf a drawing callback and pass the bytes it returns to withAttachments;
 * certificateContents goes the other way. The drawing helpers share one cairo context, and both
 * measuring and showing text use the font last selected in it, so a font has to be chosen before
 * text is wrapped, and the lines shown in that same font. Positions are in points, with y growing
 * downwards.
 */
#include "documents/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <qrencode.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace zel::documents {
namespace {

// A4 in points, and the page's layout.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.0;
// Leaves a label 190 - 56 = 134 points. drawLines wraps values but not labels, so a label has to
// fit in that.
constexpr double kValueLeft = 190.0;
constexpr double kQrSide = 110.0;
constexpr double kTextSize = 10.0;
constexpr double kFixedSize = 8.0;
constexpr double kLineGap = 1.45; // line height in text sizes
// A table's pages: A4 on its side, narrower margins, smaller text.
constexpr double kSideWidth = kPageHeight;
constexpr double kSideHeight = kPageWidth;
constexpr double kSideMargin = 36.0;
constexpr double kSideValueLeft = kSideMargin + 130.0;
constexpr double kCellSize = 7.0;
// Kept free on every side of a cell, so its text is wrapped to the column's width less 5 points.
constexpr double kCellPad = 2.5;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using QrCode = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

// cairo calls this with each chunk of output; closure is the std::string drawnPdf gave the
// surface. The length is passed on because PDF data can hold zero bytes.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void font(cairo_t* cr, const char* family, cairo_font_weight_t weight, double size)
{
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, weight);
    cairo_set_font_size(cr, size);
}

// Takes the advance, not the width of the ink, so a trailing space counts and the result tells
// where the next text would start. It depends on the font selected in `cr` at the time of the
// call.
double widthOf(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// `word` in pieces no wider than `width`, broken between characters.
std::vector<std::string> brokenWord(cairo_t* cr, const std::string& word, double width)
{
    // Starts with one empty piece, so back() is valid from the first step and an empty word still
    // gives a piece.
    std::vector<std::string> pieces{std::string()};
    for (std::size_t at = 0; at < word.size();) {
        std::size_t next = at + 1;
        // In UTF-8 a continuation byte has the form 10xxxxxx: the arrow E2 86 92 is taken whole,
        // as 86 and 92 masked with C0 both give 80.
        while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80)
            ++next; // a character's continuation bytes stay with it
        const std::string character = word.substr(at, next - at);
        // A piece takes at least one character, even one wider than `width`; without the test for
        // empty, such a character would leave an empty piece before it.
        if (!pieces.back().empty() && widthOf(cr, pieces.back() + character) > width)
            pieces.emplace_back();
        pieces.back() += character;
        at = next;
    }
    return pieces;
}

// `text` in lines no wider than `width`, broken between words; a word wider
// than the line stands on a line of its own, or with `breakWords` is broken
// over as many lines as it needs.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width, bool breakWords = false)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        if (breakWords && widthOf(cr, word) > width) {
            auto pieces = brokenWord(cr, word, width);
            // The last piece stays open as the current word, so that the words after it can share
            // its line. The pieces before it are full and become lines at once, behind the line
            // that was pending.
            word = pieces.back();
            pieces.pop_back();
            if (!line.empty())
                lines.push_back(line);
            lines.insert(lines.end(), pieces.begin(), pieces.end());
            line.clear();
        }
        const std::string longer = line.empty() ? word : line + " " + word;
        // A line that is still empty takes the word whatever its width, so an overlong word is not
        // preceded by an empty line.
        if (!line.empty() && widthOf(cr, longer) > width) {
            lines.push_back(line);
            line = word;
        } else
            line = longer;
    }
    // An empty text still gives one empty line, so paragraph moves the baseline on for an empty
    // value too.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

// Draws `text` wrapped from (`left`, `y`); the baseline below its last line.
double paragraph(cairo_t* cr, const std::string& text, double left, double y, double width, double size)
{
    for (const auto& line : wrapped(cr, text, width)) {
        cairo_move_to(cr, left, y);
        cairo_show_text(cr, line.c_str());
        y += size * kLineGap;
    }
    return y;
}

// The QR code of `text` as black squares in a square of `side` at (`left`, `top`).
void qrCode(cairo_t* cr, const std::string& text, double left, double top, double side)
{
    // Version 0 lets the library choose the smallest symbol that holds the text, and the final 1
    // keeps upper and lower case apart. A null result, as for a text too long for a QR code,
    // becomes an exception below.
    const QrCode code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw std::runtime_error("the QR code of the seal cannot be made");
    const int width = code->width;
    const double cell = side / width;
    // The modules are stored row by row, one byte each, and the lowest bit is set for a black one.
    // The rectangles gather in one path that a single fill paints.
    for (int row = 0; row < width; ++row)
        for (int column = 0; column < width; ++column)
            if (code->data[row * width + column] & 1)
                cairo_rectangle(cr, left + column * cell, top + row * cell, cell, cell);
    cairo_fill(cr);
}

// Draws `lines` from `y`, each label at `left` and its value from
// `valueLeft` to `right`; gives the baseline below the last.
double drawLines(cairo_t* cr, const std::vector<DocumentLine>& lines, double y, double left, double valueLeft,
    double right)
{
    for (const auto& line : lines) {
        font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, kTextSize);
        cairo_move_to(cr, left, y);
        cairo_show_text(cr, line.label.c_str());
        if (line.fixedWidth)
            font(cr, "DejaVu Sans Mono", CAIRO_FONT_WEIGHT_NORMAL, kFixedSize);
        else
            font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL, kTextSize);
        // The line step follows kTextSize even for the smaller fixed-width text, so both kinds are
        // spaced alike: 14.5 points a line, and 4 more after each value.
        y = paragraph(cr, line.value, valueLeft, y, right - valueLeft, kTextSize);
        y += kTextSize * 0.4;
    }
    return y;
}

// Draws the certificate but does not emit the page: the caller does that with cairo_show_page.
void drawPage(cairo_t* cr, const CertificatePage& page)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    qrCode(cr, page.qrText, kPageWidth - kMargin - kQrSide, kMargin, kQrSide);
    font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, 20);
    // The title gets 595.28 - 3 * 56 - 110 = 317.28 points. It ends at 373.28, a margin's width
    // short of the QR code, which starts at 429.28.
    double y = paragraph(cr, page.title, kMargin, kMargin + 20, kPageWidth - 3 * kMargin - kQrSide, 20);
    // The lines start below whichever reaches further down, title or QR code. With a short title
    // that is 56 + 110 + 20 = 186.
    y = std::max(y, kMargin + kQrSide) + 2 * kTextSize;
    y = drawLines(cr, page.lines, y, kMargin, kValueLeft, kPageWidth - kMargin);
    font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL, kFixedSize);
    // The footer normally starts at 841.89 - 56 - 40 = 745.89; lines that reach further push it
    // down instead of being drawn over.
    paragraph(cr, page.footer, kMargin, std::max(y + kTextSize, kPageHeight - kMargin - 4 * kTextSize),
        kPageWidth - 2 * kMargin, kFixedSize);
}

// A table's row as it is drawn: each cell's lines, and the row's height.
struct LaidRow {
    // Indexed by column, then by line; drawRow relies on an entry for every table column.
    std::vector<std::vector<std::string>> cells;
    double height = 0;
};

// Wraps the cells and takes the height from the one with the most lines: two lines make 2 * 7 *
// 1.45 + 5 = 25.3 points. A row shorter than `columns` is filled up with empty cells, and cells
// beyond the last column are left out.
LaidRow laidOut(cairo_t* cr, const std::vector<std::string>& cells, const std::vector<TableColumn>& columns, bool header)
{
    // Has to be the font drawRow selects for the same kind of row: text measured in regular and
    // shown in bold could outgrow its column.
    font(cr, "DejaVu Sans", header ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL, kCellSize);
    LaidRow row;
    std::size_t most = 1;
    for (std::size_t column = 0; column < columns.size(); ++column) {
        const std::string& text = column < cells.size() ? cells[column] : std::string();
        row.cells.push_back(wrapped(cr, text, columns[column].width - 2 * kCellPad, true));
        most = std::max(most, row.cells.back().size());
    }
    row.height = static_cast<double>(most) * kCellSize * kLineGap + 2 * kCellPad;
    return row;
}

// Draws `row` with its top at `top`, a rule below it; the header's on grey.
void drawRow(cairo_t* cr, const LaidRow& row, const std::vector<TableColumn>& columns, double top, bool header)
{
    double width = 0;
    for (const auto& column : columns)
        width += column.width;
    if (header) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_rectangle(cr, kSideMargin, top, width, row.height);
        cairo_fill(cr);
        // The text, the rule and the rows that follow are drawn in black again.
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
    font(cr, "DejaVu Sans", header ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL, kCellSize);
    double left = kSideMargin;
    for (std::size_t column = 0; column < columns.size(); ++column) {
        // A baseline, so the first line sits one text size below the padding, 9.5 points under the
        // row's top.
        double y = top + kCellPad + kCellSize;
        for (const auto& line : row.cells[column]) {
            cairo_move_to(cr, left + kCellPad, y);
            cairo_show_text(cr, line.c_str());
            y += kCellSize * kLineGap;
        }
        left += columns[column].width;
    }
    cairo_set_line_width(cr, header ? 0.8 : 0.3);
    cairo_move_to(cr, kSideMargin, top + row.height);
    cairo_line_to(cr, kSideMargin + width, top + row.height);
    cairo_stroke(cr);
}

// The rows of each page, [first, end): as many as fit below the first
// page's lines from `firstTop`, then below each page's header. A row taller
// than a page stands on one of its own.
std::vector<std::pair<std::size_t, std::size_t>> pagesOf(
    const std::vector<LaidRow>& rows, double headerHeight, double firstTop, double bottom)
{
    std::vector<std::pair<std::size_t, std::size_t>> pages;
    std::size_t first = 0;
    // With a one-line header and one-line rows, each 15.15 points high, a later page starts its
    // rows at 36 + 15.15 = 51.15. It holds 32 of them down to 543.28, since the 33rd would end at
    // 551.1.
    double y = firstTop + headerHeight;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // A page is closed only if it has a row already, or if it is the first. So the first page
        // may end up as [0, 0), when its lines leave no room for the first row, while on a later
        // page the first row is taken whatever its height, which keeps an overlong row from
        // producing empty pages.
        if (y + rows[row].height > bottom && (row > first || pages.empty())) {
            pages.emplace_back(first, row);
            first = row;
            y = kSideMargin + headerHeight;
        }
        y += rows[row].height;
    }
    // Closes the page still open. Without rows this gives the one page [0, 0), so there is a page
    // to carry the heading and the noRows text.
    pages.emplace_back(first, rows.size());
    return pages;
}

// `page` counts from 1. The count is measured first, in the footer's font, and set against the
// right margin; the footer text then wraps in what is left of it, 20 points clear.
void drawFooter(cairo_t* cr, const TableDocument& document, std::size_t page, std::size_t pages)
{
    font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL, kFixedSize);
    const std::string count = "page " + std::to_string(page) + " of " + std::to_string(pages);
    const double baseline = kSideHeight - kSideMargin + kFixedSize;
    const double countLeft = kSideWidth - kSideMargin - widthOf(cr, count);
    paragraph(cr, document.footer, kSideMargin, baseline, countLeft - kSideMargin - 2 * kTextSize, kFixedSize);
    cairo_move_to(cr, countLeft, baseline);
    cairo_show_text(cr, count.c_str());
}

void drawTable(cairo_t* cr, const TableDocument& document)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, 18);
    double y = paragraph(cr, document.title, kSideMargin, kSideMargin + 18, kSideWidth - 2 * kSideMargin, 18);
    y = drawLines(cr, document.lines, y + kTextSize, kSideMargin, kSideValueLeft, kSideWidth - kSideMargin);
    std::vector<std::string> titles;
    for (const auto& column : document.columns)
        titles.push_back(column.title);
    // The whole table is laid out before its first row is drawn, because every footer names the
    // total number of pages.
    const LaidRow header = laidOut(cr, titles, document.columns, true);
    std::vector<LaidRow> rows;
    for (const auto& cells : document.rows)
        rows.push_back(laidOut(cr, cells, document.columns, false));
    const double firstTop = y;
    // Rows end at 595.28 - 36 - 16 = 543.28, which is 24 points above the footer's baseline at
    // 567.28.
    const auto pages = pagesOf(rows, header.height, firstTop, kSideHeight - kSideMargin - 2 * kFixedSize);
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const auto [first, end] = pages[page];
        double top = page == 0 ? firstTop : kSideMargin;
        if (rows.empty()) {
            font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, kTextSize);
            paragraph(cr, document.noRows, kSideMargin, top + kTextSize, kSideWidth - 2 * kSideMargin, kTextSize);
        } else if (end > first) {
            // Not reached for a first page whose range is empty though there are rows: the header
            // then first appears on the second page, above the rows it belongs to.
            drawRow(cr, header, document.columns, top, true);
            top += header.height;
        }
        for (std::size_t row = first; row < end; ++row) {
            drawRow(cr, rows[row], document.columns, top, false);
            top += rows[row].height;
        }
        drawFooter(cr, document, page + 1, pages.size());
        cairo_show_page(cr);
    }
}

// The pages `draw` draws on a surface of `width` by `height` points, as
// cairo writes them.
std::string drawnPdf(const std::string& title, const std::string& subject, const std::string& creator, double width,
    double height, const std::function<void(cairo_t*)>& draw)
{
    // Outlives the surface in the block below, since cairo may write to it through appendTo until
    // the surface is destroyed, also when `draw` throws.
    std::string pdf;
    {
        const Surface surface(
            cairo_pdf_surface_create_for_stream(appendTo, &pdf, width, height), &cairo_surface_destroy);
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_SUBJECT, subject.c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, creator.c_str());
        const Context cr(cairo_create(surface.get()), &cairo_destroy);
        draw(cr.get());
        // cairo keeps the first error in the context and ignores the drawing calls after it, so
        // one look at the end covers them all.
        const cairo_status_t drawn = cairo_status(cr.get());
        // Finishing writes out the rest of the PDF, so the surface's status is read only after it.
        cairo_surface_finish(surface.get());
        const cairo_status_t status = drawn != CAIRO_STATUS_SUCCESS ? drawn : cairo_surface_status(surface.get());
        if (status != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("the page cannot be drawn: ") + cairo_status_to_string(status));
    }
    return pdf;
}

// A stream's data kept as text, up to a bound: a small file can inflate to
// gigabytes, and what is handed in is read no further than a certificate
// could need.
class BoundedText final : public Pipeline {
public:
    // Ends the pipeline, having no next stage. `text` is held by reference, has to outlive this
    // object and must not be longer than `room` at the start.
    BoundedText(std::string& text, std::size_t room)
        : Pipeline("attached file", nullptr)
        , text_(text)
        , room_(room)
    {
    }

    void write(unsigned char const* data, size_t length) override
    {
        // The text never grows past room_, so the subtraction cannot wrap. With room for 100 bytes
        // and 90 held, a chunk of 20 is refused whole.
        if (length > room_ - text_.size()) {
            // Recorded before the throw, so boundedData learns of the overflow even if the
            // exception does not come through to it.
            overflowed_ = true;
            throw std::length_error("beyond the bound");
        }
        text_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}
    bool overflowed() const { return overflowed_; }

private:
    std::string& text_;
    std::size_t room_;
    bool overflowed_ = false;
};

// The data of `stream`, decoded, in at most `room` bytes.
std::string boundedData(QPDFObjectHandle stream, std::size_t room, const std::filesystem::path& file)
{
    std::string text;
    BoundedText into(text, room);
    bool decoded = false;
    try {
        decoded = stream.pipeStreamData(&into, 0, qpdf_dl_generalized, true);
    } catch (const std::length_error&) {
    }
    // Asked first, because an overflow leaves `decoded` false as well and would otherwise be
    // reported as an unreadable file.
    if (into.overflowed())
        throw std::runtime_error(file.string() + " attaches more than any certificate");
    if (!decoded)
        throw std::runtime_error(file.string() + " has an attached file that cannot be read");
    return text;
}

} // namespace

// Loads the PDF into qpdf, adds the files to its table of embedded files and writes the document
// anew. `pdf` has to stay unchanged until the writer is done, as qpdf reads from it in place.
std::string withAttachments(const std::string& pdf, const std::vector<AttachedFile>& files)
{
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("certificate", pdf.data(), pdf.size());
    QPDFEmbeddedFileDocumentHelper attachments(document);
    for (const auto& file : files) {
        auto stream = QPDFEFStreamObjectHelper::createEFStream(document, file.content);
        stream.setSubtype(file.mimeType);
        auto entry = QPDFFileSpecObjectHelper::createFileSpec(document, file.name, stream);
        entry.setDescription(file.description);
        // The table is keyed by name, so of two entries in `files` with the same name the later
        // one stays.
        attachments.replaceEmbeddedFile(file.name, entry);
    }
    QPDFWriter writer(document);
    writer.setOutputMemory();
    // Derives the document's ID from its content instead of the time; it has to be set before
    // write().
    writer.setDeterministicID(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    // Copies the bytes out, with their length, before the buffer is released.
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

std::string certificatePdf(const CertificatePage& page, const std::vector<AttachedFile>& files)
{
    const auto draw = [&page](cairo_t* cr) {
        drawPage(cr, page);
        cairo_show_page(cr);
    };
    return withAttachments(drawnPdf(page.title, page.subject, page.creator, kPageWidth, kPageHeight, draw), files);
}

// Needs no cairo_show_page in the callback, unlike certificatePdf: drawTable emits each of its
// pages itself.
std::string tablePdf(const TableDocument& document, const std::vector<AttachedFile>& files)
{
    const auto draw = [&document](cairo_t* cr) { drawTable(cr, document); };
    return withAttachments(
        drawnPdf(document.title, document.subject, document.creator, kSideWidth, kSideHeight, draw), files);
}

// Checks the size on disk before qpdf parses anything, then decodes the attachments one by one
// under a common bound.
CertificateContents certificateContents(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        throw std::runtime_error(file.string() + " cannot be read: " + error.message());
    if (size > kLargestCertificate)
        throw std::runtime_error(file.string() + " is larger than any certificate");
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile(file.c_str());
    CertificateContents contents;
    // Shared by all the attachments: after one of 3 MiB, the rest may take 1 MiB together.
    // boundedData returns no more than `room`, so the subtraction below stays at zero or above.
    std::size_t room = kLargestCertificate;
    QPDFEmbeddedFileDocumentHelper attachments(document);
    for (const auto& [name, entry] : attachments.getEmbeddedFiles()) {
        auto stream = entry->getEmbeddedFileStream();
        // An entry without a stream is passed over and gets no place in `files`.
        if (!stream.isStream())
            continue;
        std::string& content = contents.files[name];
        content = boundedData(stream, room, file);
        room -= content.size();
    }
    // The information dictionary is optional in a PDF; without it, or without a string as its
    // subject, `subject` stays empty.
    auto info = document.getTrailer().getKey("/Info");
    if (info.isDictionary() && info.getKey("/Subject").isString())
        contents.subject = info.getKey("/Subject").getUTF8Value();
    return contents;
}

} // namespace zel::documents
