#include "cli/certificate.h"

#include "catalogue/wire_text.h"
#include "documents/certificate.h"
#include "documents/placed_file.h"
#include "history/signing_key.h"
#include "history/update_history.h"

namespace zel::cli {

namespace fs = std::filesystem;
using documents::CertificateCheck;

int writeCertificate(const fs::path& history, const std::string& id, const std::optional<std::string>& output,
    std::FILE* out, std::FILE* errors)
{
    const auto records = UpdateHistory(history).list();
    if (!records) {
        std::fprintf(errors, "zel-update-cli: %s\n", records.error().warning.c_str());
        return 1;
    }
    std::string why;
    const RunRecord* record = documents::recordNamed(*records, id, why);
    if (record) {
        if (const auto problem = documents::uncertifiable(*record))
            why = *problem;
    }
    if (!why.empty()) {
        std::fprintf(errors, "zel-update-cli: %s\n", wireText(why).c_str());
        return 1;
    }
    const fs::path target = output ? fs::path(*output) : fs::path(documents::certificateName(*record));
    try {
        documents::placeFile(target, documents::certificateOf(*record),
            output ? documents::Placing::Replace : documents::Placing::OnlyNew);
    } catch (const documents::PlacingError& error) {
        std::fprintf(errors, "zel-update-cli: certificate not written: %s%s\n", wireText(error.what()).c_str(),
            error.exists ? ": name another with --output FILE" : "");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(errors, "zel-update-cli: certificate not written: %s\n", wireText(error.what()).c_str());
        return 1;
    }
    std::fprintf(out, "Certificate of update record %s written to %s\n", record->uuid.c_str(),
        wireText(target.string()).c_str());
    return 0;
}

int verifyCertificate(const fs::path& file, std::FILE* out, std::FILE* errors)
{
    const std::string name = wireText(file.string());
    const CertificateCheck check = documents::checkCertificate(file);
    const std::string uuid = wireText(check.uuid);
    switch (check.outcome) {
    case CertificateCheck::Outcome::Unreadable:
        std::fprintf(errors, "zel-update-cli: %s is not a certificate: %s\n", name.c_str(), wireText(check.detail).c_str());
        return 1;
    case CertificateCheck::Outcome::NotACertificate:
        std::fprintf(errors, "zel-update-cli: %s is not a certificate of this program: it does not carry %s and %s\n",
            name.c_str(), documents::kRecordFile, documents::kCheckpointFile);
        return 1;
    case CertificateCheck::Outcome::DoesNotHold:
        std::fprintf(errors, "zel-update-cli: certificate of record %s does not hold: %s\n", uuid.c_str(),
            check.detail.c_str());
        return 1;
    case CertificateCheck::Outcome::Holds:
        break;
    }
    std::fprintf(out, "certificate of record %s: seal and signature hold; bench key %s, signed %s\n", uuid.c_str(),
        keyFingerprint(check.checkpoint.publicKey).c_str(), wireText(check.checkpoint.time).c_str());
    return 0;
}

} // namespace zel::cli
