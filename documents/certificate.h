#pragma once
// A certificate of one update: a sealed, finished record as one A4 page a
// person reads, with the record's canonical content and its signed
// checkpoint attached, so that anybody can check the page against the
// bench's key without the bench's history.
//
// What a certificate proves: the record it carries is the one the bench
// with that key sealed and signed. What not: that the key is the bench's;
// an auditor compares the fingerprint with the one the bench's owner
// registered.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/record_chain.h"
#include "history/run_record.h"

namespace zel::documents {

// The attached files' names.
inline constexpr const char* kRecordFile = "record.json";
inline constexpr const char* kCheckpointFile = "checkpoint.json";

// The one record of `records` whose UUID is `id` or begins with it (in any
// case); none, and why on `why`, where no record or several have it.
const RunRecord* recordNamed(const std::vector<RunRecord>& records, const std::string& id, std::string& why);

// Why `record` cannot be certified: unfinished, unsealed, or not as it was
// sealed; none when it can.
std::optional<std::string> uncertifiable(const RunRecord& record);

// The certificate's PDF of a record that can be certified. Throws
// std::runtime_error when a library fails.
std::string certificateOf(const RunRecord& record);

// The name a certificate takes where none is given: certificate-<the
// first 8 hex digits of the record's UUID>.pdf.
std::string certificateName(const RunRecord& record);

// What checking a certificate's file found.
struct CertificateCheck {
    enum class Outcome {
        Holds, // its record is the one sealed and its checkpoint signed
        Unreadable, // not a PDF that can be read: `detail` says why
        NotACertificate, // a PDF without this program's attached files
        DoesNotHold, // `detail` says what is wrong
    };
    Outcome outcome = Outcome::Unreadable;
    std::string uuid; // the record's, as it stands in the file (not yet made safe to show)
    std::string detail;
    Checkpoint checkpoint; // with Holds
};

// Checks the certificate in `file`: its record is the one sealed, its
// checkpoint is signed by the key it names and the page names that seal.
CertificateCheck checkCertificate(const std::filesystem::path& file);

} // namespace zel::documents
