#pragma once
// The PDF of an update certificate: one A4 page drawn with cairo's PDF
// surface (the record's values for a person, the seal as a QR code from
// libqrencode), and files attached to the document with qpdf, which also
// reads them back. cairo cannot attach files, and qpdf is the one library of
// Debian that both adds attachments to a PDF another program made and reads
// them from a PDF someone hands in, through the same well-tested parser; so
// no PDF structure is written or parsed here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zel::documents {

// One line of the page: a label and its value, wrapped where it is long; a
// fixed-width value (a hash, a key) keeps its digits on one line.
struct CertificateLine {
    std::string label;
    std::string value;
    bool fixedWidth = false;
};

struct CertificatePage {
    std::string title; // the page's heading and the document's title
    std::vector<CertificateLine> lines;
    std::string qrText; // drawn as a QR code beside the heading
    std::string footer; // at the bottom of the page, wrapped
    std::string subject; // the document's subject in its information
    std::string creator; // the program that made it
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

// `pdf` with `files` attached in place of any of the same name.
std::string withAttachments(const std::string& pdf, const std::vector<AttachedFile>& files);

// The attached files and subject of the PDF in `file`. Throws
// std::runtime_error with the reason when it is not a PDF qpdf can read.
CertificateContents certificateContents(const std::filesystem::path& file);

} // namespace zel::documents
