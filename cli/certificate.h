#pragma once
// zel-update-cli --certificate ID and --verify-certificate FILE: a sealed,
// finished update record as one A4 page a person reads, with the record's
// canonical content and its signed checkpoint attached, so that anybody can
// check the page against the bench's key without the bench's history.
//
// What a certificate proves: the record it carries is the one the bench
// with that key sealed and signed. What not: that the key is the bench's;
// an auditor compares the fingerprint with the one the bench's owner
// registered.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zel::cli {

// The attached files' names.
inline constexpr const char* kRecordFile = "record.json";
inline constexpr const char* kCheckpointFile = "checkpoint.json";

// The certificate of the record of the history at `history` whose UUID is
// `id` or begins with it, written to `output` (replaced atomically), or
// without one to certificate-<first 8 hex digits>.pdf in the current folder
// where no such file is. 0 when written; 1, and why on `errors`, when there
// is no such record, or it is unsealed, unfinished or not as it was sealed.
int writeCertificate(const std::filesystem::path& history, const std::string& id,
    const std::optional<std::string>& output, std::FILE* out, std::FILE* errors);

// 0 and one line on `out` when the certificate in `file` holds: its record
// is the one sealed, its checkpoint is signed by the key it names and the
// page names that seal; else 1 and what is wrong on `errors`.
int verifyCertificate(const std::filesystem::path& file, std::FILE* out, std::FILE* errors);

} // namespace zel::cli
