#pragma once
// zel-update-cli --certificate ID and --verify-certificate FILE: the
// certificate of one update record (documents/certificate.h) written from
// the local history, and checked from its file alone.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zel::cli {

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
