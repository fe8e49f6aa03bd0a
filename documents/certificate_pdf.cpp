/*
 * Draws a certificate's page with cairo into a string, has qpdf attach files to that PDF, and
 * reads attachments and subject back from a PDF on disk. Making one runs from pagePdf, which calls
 * drawPage, to withAttachments. Reading runs through certificateContents, which hands each
 * attached stream to boundedData. The two directions share the attachment names, which serve as
 * keys, and the document subject. kLargestCertificate bounds the reading twice: the file's size
 * before it is parsed, and the decoded attachments together.
 */
#include "documents/certificate_pdf.h"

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
#include <memory>
#include <stdexcept>
#include <string_view>

namespace zel::documents {
namespace {

// A4 in points, and the page's layout.
constexpr double kPageWidth = 595.28;
// 297 mm at 72 points to the inch: 297 / 25.4 * 72 = 841.89.
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.0;
constexpr double kValueLeft = 190.0;
constexpr double kQrSide = 110.0;
constexpr double kTextSize = 10.0;
// Small enough for a SHA-256 on one line: 64 hex digits, each about 0.6 of the size wide, take
// some 308 points of the 349.28 the value column has. At 10 points they would need about 385.
constexpr double kFixedSize = 8.0;
constexpr double kLineGap = 1.45; // line height in text sizes

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using QrCode = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

// cairo calls this for each piece of the PDF it has ready. `closure` is the string pagePdf
// collects them in, which must outlive the surface.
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

// Measures in the font set on `cr` at the time, so font() has to come before any wrapping. The
// advance counts the spaces at the ends of the text, which the width of the ink would leave out.
double widthOf(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// `text` in lines no wider than `width`, broken between words; a word wider
// than the line stands on a line of its own.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        // Steps over one space only: a second one in a row gives an empty word, so double spaces
        // inside a line are kept.
        at = space == std::string::npos ? text.size() : space + 1;
        const std::string longer = line.empty() ? word : line + " " + word;
        // The test for an empty line lets a word that is too wide stand alone; without it an empty
        // line would be pushed ahead of that word.
        if (!line.empty() && widthOf(cr, longer) > width) {
            lines.push_back(line);
            line = word;
        } else
            line = longer;
    }
    // Empty text still gives one empty line, so that paragraph moves down and the next label is
    // not drawn over this one.
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

// Draws `text` wrapped from (`left`, `y`); the baseline below its last line.
double paragraph(cairo_t* cr, const std::string& text, double left, double y, double width, double size)
{
    // `size` sets only the line height; the letters take the font already set on `cr`, the same
    // one wrapped measures with.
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
    // Version 0 lets the library choose the smallest code that holds the text, and the last
    // argument keeps upper and lower case apart. A null result means that it failed.
    const QrCode code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        throw std::runtime_error("the QR code of the seal cannot be made");
    const int width = code->width;
    // The code is scaled to fill the side whatever its size: with 37 modules across, a cell is 110
    // / 37, about 2.97 points. The modules lie row by row in `data`, and the lowest bit of each
    // byte says black.
    const double cell = side / width;
    for (int row = 0; row < width; ++row)
        for (int column = 0; column < width; ++column)
            if (code->data[row * width + column] & 1)
                cairo_rectangle(cr, left + column * cell, top + row * cell, cell, cell);
    // Paints all the squares gathered above at once, in the source colour that drawPage set
    // before.
    cairo_fill(cr);
}

void drawPage(cairo_t* cr, const CertificatePage& page)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    qrCode(cr, page.qrText, kPageWidth - kMargin - kQrSide, kMargin, kQrSide);
    font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, 20);
    // The width leaves a margin between the heading and the QR code: 595.28 - 3 * 56 - 110 =
    // 317.28 points.
    double y = paragraph(cr, page.title, kMargin, kMargin + 20, kPageWidth - 3 * kMargin - kQrSide, 20);
    // The lines start below both the heading and the QR code. A heading of one line ends at 105,
    // above the code's lower edge at 166, so the first baseline is 166 + 20 = 186.
    y = std::max(y, kMargin + kQrSide) + 2 * kTextSize;
    const double valueWidth = kPageWidth - kMargin - kValueLeft;
    for (const auto& line : page.lines) {
        font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD, kTextSize);
        cairo_move_to(cr, kMargin, y);
        cairo_show_text(cr, line.label.c_str());
        if (line.fixedWidth)
            font(cr, "DejaVu Sans Mono", CAIRO_FONT_WEIGHT_NORMAL, kFixedSize);
        else
            font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL, kTextSize);
        // Label and value share a baseline. The line height is that of normal text for fixed-width
        // values too, so each row of one line takes 14.5 + 4 = 18.5 points.
        y = paragraph(cr, line.value, kValueLeft, y, valueWidth, kTextSize);
        y += kTextSize * 0.4;
    }
    font(cr, "DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL, kFixedSize);
    // The footer starts at 841.89 - 56 - 40 = 745.89, or further down when the lines above reach
    // past that.
    paragraph(cr, page.footer, kMargin, std::max(y + kTextSize, kPageHeight - kMargin - 4 * kTextSize),
        kPageWidth - 2 * kMargin, kFixedSize);
}

// The page alone, as cairo writes it.
std::string pagePdf(const CertificatePage& page)
{
    // Declared outside the block, because the surface writes to it until it is finished; the block
    // destroys context and surface before the string is returned.
    std::string pdf;
    {
        const Surface surface(
            cairo_pdf_surface_create_for_stream(appendTo, &pdf, kPageWidth, kPageHeight), &cairo_surface_destroy);
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, page.title.c_str());
        // certificateContents reads this entry back as the subject that the check compares with
        // the seal.
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_SUBJECT, page.subject.c_str());
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, page.creator.c_str());
        const Context cr(cairo_create(surface.get()), &cairo_destroy);
        drawPage(cr.get(), page);
        cairo_show_page(cr.get());
        // A cairo context keeps its first error and ignores later drawing, so one look here covers
        // every call in drawPage.
        const cairo_status_t drawn = cairo_status(cr.get());
        // Finishing writes out the rest of the PDF, so the surface's status counts only after it.
        // An error from drawing is reported first, as the earlier cause.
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
    // There is no next pipeline: the data ends in `text`, which must start with no more than
    // `room` bytes.
    BoundedText(std::string& text, std::size_t room)
        : Pipeline("attached file", nullptr)
        , text_(text)
        , room_(room)
    {
    }

    void write(unsigned char const* data, size_t length) override
    {
        // Subtracting cannot wrap, as the text never grows beyond the room, while adding `length`
        // to the size could. With room for 10 bytes and 8 held, a piece of 2 fits and a piece of 3
        // is refused whole.
        if (length > room_ - text_.size()) {
            // Set before the throw, so that boundedData learns of the overflow even if the
            // exception does not reach it.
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
        // Undoes general filters such as Flate, not those meant for images.
        decoded = stream.pipeStreamData(&into, 0, qpdf_dl_generalized, true);
    } catch (const std::length_error&) {
    }
    // Tested before `decoded`, which an overflow leaves false as well, so that the message gives
    // the real reason.
    if (into.overflowed())
        throw std::runtime_error(file.string() + " attaches more than any certificate");
    if (!decoded)
        throw std::runtime_error(file.string() + " has an attached file that cannot be read");
    return text;
}

} // namespace

std::string withAttachments(const std::string& pdf, const std::vector<AttachedFile>& files)
{
    QPDF document;
    document.setSuppressWarnings(true);
    // qpdf reads from this memory without copying it, so `pdf` must stay alive and unchanged as
    // long as `document` is in use.
    document.processMemoryFile("certificate", pdf.data(), pdf.size());
    QPDFEmbeddedFileDocumentHelper attachments(document);
    for (const auto& file : files) {
        auto stream = QPDFEFStreamObjectHelper::createEFStream(document, file.content);
        stream.setSubtype(file.mimeType);
        auto entry = QPDFFileSpecObjectHelper::createFileSpec(document, file.name, stream);
        entry.setDescription(file.description);
        // The name is the key in the document's table of attachments, the one getEmbeddedFiles
        // returns when the file is read.
        attachments.replaceEmbeddedFile(file.name, entry);
    }
    QPDFWriter writer(document);
    writer.setOutputMemory();
    // Must be set before write(): the document's ID then comes from its content instead of the
    // time and a random value.
    writer.setDeterministicID(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

std::string certificatePdf(const CertificatePage& page, const std::vector<AttachedFile>& files)
{
    return withAttachments(pagePdf(page), files);
}

CertificateContents certificateContents(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        throw std::runtime_error(file.string() + " cannot be read: " + error.message());
    // Tested before qpdf opens the file; one of exactly 4 MiB is still read.
    if (size > kLargestCertificate)
        throw std::runtime_error(file.string() + " is larger than any certificate");
    QPDF document;
    document.setSuppressWarnings(true);
    document.processFile(file.c_str());
    CertificateContents contents;
    // One allowance for all attachments together: after a first one of 1 MiB, 3 MiB are left for
    // the rest.
    std::size_t room = kLargestCertificate;
    QPDFEmbeddedFileDocumentHelper attachments(document);
    for (const auto& [name, entry] : attachments.getEmbeddedFiles()) {
        auto stream = entry->getEmbeddedFileStream();
        // An entry without a data stream is left out, so to the caller it looks like a file that
        // is not attached.
        if (!stream.isStream())
            continue;
        std::string& content = contents.files[name];
        content = boundedData(stream, room, file);
        // Cannot go below zero, since boundedData returns at most `room` bytes.
        room -= content.size();
    }
    // A PDF without this entry is no error: the subject stays empty, and the caller decides what
    // that means.
    auto info = document.getTrailer().getKey("/Info");
    if (info.isDictionary() && info.getKey("/Subject").isString())
        contents.subject = info.getKey("/Subject").getUTF8Value();
    return contents;
}

} // namespace zel::documents
