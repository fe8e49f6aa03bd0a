#pragma once
// The PDFs made of the update records: an update's certificate, one A4 page
// (the record's values for a person, the seal as a QR code from
// libqrencode), and a table of records over as many A4 pages as it takes (a
// period's report), each drawn with cairo's PDF surface, with files attached
// to the document with qpdf, which also reads them back. cairo cannot attach
// files, and qpdf is the one library of Debian that both adds attachments to
// a PDF another program made and reads them from a PDF someone hands in,
// through the same well-tested parser; so no PDF structure is written or
// parsed here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zel::documents {

// One line of a page: a label and its value, wrapped where it is long; a
// fixed-width value (a hash, a key) keeps its digits on one line.
struct DocumentLine {
    std::string label;
    std::string value;
    bool fixedWidth = false;
};

struct CertificatePage {
    std::string title; // the page's heading and the document's title
    std::vector<DocumentLine> lines;
    std::string qrText; // drawn as a QR code beside the heading
    std::string footer; // at the bottom of the page, wrapped
    std::string subject; // the document's subject in its information
    std::string creator; // the program that made it
};

// A column of a table: its title and its width in points.
struct TableColumn {
    std::string title;
    double width;
};

// A document of a heading, lines and a table, on landscape A4 pages: the
// heading and the lines on the first page, the table below them and on as
// many pages as its rows need, its header row on each, every cell wrapped
// within its column (a word longer than the column broken where it must),
// and at the bottom of every page the footer and "page i of n".
struct TableDocument {
    std::string title; // the first page's heading and the document's title
    std::vector<DocumentLine> lines;
    std::vector<TableColumn> columns;
    std::vector<std::vector<std::string>> rows; // one cell per column
    std::string noRows; // said in the table's place where it has no rows
    std::string footer;
    std::string subject;
    std::string creator;
};

struct AttachedFile {
    std::string name;
    std::string mimeType;
    std::string description;
    std::string content;
};

// What a certificate holds for a program: its attached files by name and
// its document subject.
struct CertificateContents {
    std::map<std::string, std::string> files;
    std::string subject;
};

// The largest PDF a certificate is read from, and the most its attached
// files may inflate to together: a page and two small files are a few tens
// of kilobytes.
inline constexpr std::uintmax_t kLargestCertificate = 4 * 1024 * 1024;

// The PDF of `page` with `files` attached. Throws std::runtime_error when a
// library fails.
std::string certificatePdf(const CertificatePage& page, const std::vector<AttachedFile>& files);

// The PDF of `document` with `files` attached. Throws std::runtime_error
// when a library fails.
std::string tablePdf(const TableDocument& document, const std::vector<AttachedFile>& files);

// `pdf` with `files` attached in place of any of the same name.
std::string withAttachments(const std::string& pdf, const std::vector<AttachedFile>& files);

// The attached files and subject of the PDF in `file`. Throws
// std::runtime_error with the reason when it is not a PDF qpdf can read.
CertificateContents certificateContents(const std::filesystem::path& file);

} // namespace zel::documents
