/*
 * Turns one sealed update record into a PDF certificate, and later checks such a PDF from its own
 * contents. To make one, recordNamed finds the record, uncertifiable must return none for it, and
 * certificateOf then draws the page and attaches the canonical content and the checkpoint. pageOf
 * and checkpointJson read the seal's optional fields without testing them, so that order matters.
 * checkCertificate goes the other way: it reads the two attachments and the subject back,
 * recomputes the seal and tests the signature, without any update history.
 */
#include "documents/certificate.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "documents/pdf_document.h"
#include "history/record_content.h"
#include "history/signing_key.h"

namespace zel::documents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// pageOf writes this and faultOf compares it, so another wording here makes certificates already
// issued fail the check.
constexpr const char* kSubjectPrefix = "Update certificate, seal ";

std::string lowerCase(std::string text)
{
    // The parameter is an unsigned char because std::tolower is undefined for most negative
    // values, which a plain char beyond ASCII can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string orDash(const std::optional<std::string>& value)
{
    return value ? *value : "-";
}

// Serves numbers: an optional string goes to the overload above, which wins over a template. A
// value of 7 gives "7", none gives "-".
template <typename Number> std::string orDash(const std::optional<Number>& value)
{
    return value ? std::to_string(*value) : "-";
}

// The keys and types must stay those checkpointFrom asks for: an integer position and five
// strings. The seal's fields must all be set.
std::string checkpointJson(const RecordSeal& seal)
{
    return json{{"position", *seal.position}, {"seal", *seal.seal}, {"previous_seal", *seal.previousSeal},
        {"signed_at", *seal.signedAt}, {"bench_key", *seal.benchKey}, {"signature", *seal.signature}}
        .dump();
}

std::string adapterText(const RunRecord& record)
{
    if (record.adapter.serial.empty())
        return "no serial number (port " + record.port + ")";
    return record.adapter.serial + " (port " + record.port + ")";
}

std::string moduleBefore(const RunRecord& record)
{
    return "version " + orDash(record.moduleVersion) + ", class " + orDash(record.moduleClass) + ", platform "
        + orDash(record.modulePlatform) + ", print " + orDash(record.modulePrint);
}

std::string operatorText(const RunRecord& record)
{
    std::string text = record.account.operatorName.value_or("not given");
    text += " (login ";
    text += record.account.login;
    text += ')';
    return text;
}

std::string resultText(const RunRecord& record)
{
    std::string text = orDash(record.resultText);
    text += " (code ";
    text += orDash(record.resultCode);
    text += ')';
    return text;
}

// The seal's fields read here must be set, as uncertifiable makes sure; the record's other missing
// values show as a dash or as "not given". A third value of true in a line asks for the
// fixed-width font.
CertificatePage pageOf(const RunRecord& record)
{
    const RecordSeal& s = record.seal;
    CertificatePage page;
    page.title = "Certificate of a radio module update";
    page.lines = {
        {"Logger", "class " + orDash(record.loggerClass) + ", version " + orDash(record.loggerVersion)},
        {"USB adapter", adapterText(record)},
        {"Module before", moduleBefore(record)},
        {"Module after", "version " + orDash(record.moduleVersionAfter) + ", class " + orDash(record.moduleClassAfter)},
        {"Image", "version " + orDash(record.imageVersion) + ", class " + orDash(record.imageClass) + ", of "
                + orDash(record.imageDate)},
        {"Image SHA-256", orDash(record.imageSha256), true},
        {"Result", resultText(record)},
        {"Failure reason", orDash(record.resultReason)},
        {"Started (UTC)", record.startTime},
        {"Ended (UTC)", orDash(record.endTime)},
        {"Bench", record.bench},
        {"Operator", operatorText(record)},
        {"Reason for update", record.account.reason.value_or("not given")},
        {"Bench clock", orDash(record.account.clockState)},
        {"Program version", record.account.programVersion},
        {"Record", record.uuid, true},
        {"Place in chain", std::to_string(*s.position)},
        {"Seal", *s.seal, true},
        {"Previous seal", *s.previousSeal, true},
        {"Signed at (UTC)", *s.signedAt},
        {"Bench key", keyFingerprint(*s.benchKey)},
        {"Bench public key", *s.benchKey, true},
    };
    page.qrText = *s.seal;
    page.footer = std::string("Attached: ") + kRecordFile + ", the record as it was sealed, and " + kCheckpointFile
        + ", its checkpoint signed with the bench's key. Check this certificate with zel-update-cli "
          "--verify-certificate FILE, and compare the bench key's fingerprint with the one the bench's owner "
          "registered.";
    // faultOf compares the whole subject, so nothing may follow the seal here.
    page.subject = kSubjectPrefix + *s.seal;
    page.creator = std::string("zel-update-cli ") + ZEL_VERSION;
    return page;
}

// A checkpoint as the attached file holds it; none where it is not one.
std::optional<Checkpoint> checkpointFrom(const std::string& text, std::string& previousSeal)
{
    // With exceptions off, malformed text gives a discarded value, which is no object and so ends
    // in the same nullopt as a missing key.
    const json parsed = json::parse(text, nullptr, false);
    const char* const strings[] = {"seal", "previous_seal", "signed_at", "bench_key", "signature"};
    // Presence and type are tested before the conversions below, which would throw on a value of
    // another type.
    if (!parsed.is_object() || !parsed.contains("position") || !parsed["position"].is_number_integer()
        || !std::all_of(std::begin(strings), std::end(strings),
            [&parsed](const char* key) { return parsed.contains(key) && parsed[key].is_string(); }))
        return std::nullopt;
    // The caller's string changes only once every test has passed. The braces below fill
    // Checkpoint by position, so their order must follow its fields.
    previousSeal = parsed["previous_seal"];
    return Checkpoint{parsed["position"], parsed["seal"], parsed["signed_at"], parsed["bench_key"], parsed["signature"]};
}

// What is wrong with a certificate's contents; none when they hold.
std::optional<std::string> faultOf(const CertificateContents& contents, const Checkpoint& checkpoint,
    const std::string& previousSeal, const std::string& record)
{
    // The seal is computed over the attached text as it stands, not over parsed JSON, so the
    // attachment must keep exactly the text that was sealed.
    if (sealOf(previousSeal, record) != checkpoint.lastSeal)
        return "the record changed: its content is not the one sealed";
    if (!signatureValid(checkpoint.publicKey, checkpointText(checkpoint.count, checkpoint.lastSeal, checkpoint.time),
            checkpoint.signature))
        return "the signature is wrong: the checkpoint is not signed by the bench key it names";
    // A PDF without a subject arrives here with an empty one and fails this test too.
    if (contents.subject != kSubjectPrefix + checkpoint.lastSeal)
        return "the page names another seal than its checkpoint";
    return std::nullopt;
}

} // namespace

// The pointer goes into `records` and holds only as long as that vector is left unchanged. An
// empty id is the beginning of every UUID, so it finds a record only when there is exactly one.
const RunRecord* recordNamed(const std::vector<RunRecord>& records, const std::string& id, std::string& why)
{
    const std::string wanted = lowerCase(id);
    std::vector<const RunRecord*> found;
    for (const auto& record : records)
        if (lowerCase(record.uuid).starts_with(wanted))
            found.push_back(&record);
    if (found.size() == 1)
        return found.front();
    why = found.empty() ? "no update record in the update history has the id " + id
                        : std::to_string(found.size()) + " update records have an id beginning " + id
            + ": give more of it";
    return nullptr;
}

std::optional<std::string> uncertifiable(const RunRecord& record)
{
    const std::string name = "the update record " + record.uuid;
    if (!record.finished())
        return name + " is unfinished: a certificate certifies a run that ended";
    const RecordSeal& s = record.seal;
    // This test must come before the next one, which dereferences these fields.
    if (!s.position || !s.previousSeal || !s.seal || !s.signedAt || !s.benchKey || !s.signature)
        return name + " is not sealed: a certificate certifies a sealed record";
    // The seal is recomputed from the record's present values with the same canonicalContent that
    // certificateOf attaches, so for a record that passes here checkCertificate arrives at the
    // same seal.
    if (sealOf(*s.previousSeal, canonicalContent(record)) != *s.seal
        || !signatureValid(*s.benchKey, checkpointText(*s.position, *s.seal, *s.signedAt), *s.signature))
        return name + " is not as it was sealed: see zel-update-cli --history --verify";
    return std::nullopt;
}

// The record must have passed uncertifiable first: nothing is tested again here, and an unset seal
// field would be dereferenced.
std::string certificateOf(const RunRecord& record)
{
    return certificatePdf(pageOf(record),
        {{kRecordFile, "application/json", "The update record's canonical content, as it was sealed",
             canonicalContent(record)},
            {kCheckpointFile, "application/json", "The record's checkpoint, signed with the bench's key",
                checkpointJson(record.seal)}});
}


// A UUID beginning 1b4e28ba-2fa1 gives certificate-1b4e28ba.pdf; two records whose UUIDs share
// those 8 digits get the same name.
std::string certificateName(const RunRecord& record)
{
    return "certificate-" + record.uuid.substr(0, 8) + ".pdf";
}

CertificateCheck checkCertificate(const fs::path& file)
{
    CertificateCheck check;
    CertificateContents contents;
    try {
        contents = certificateContents(file);
    } catch (const std::exception& error) {
        // The outcome is still Unreadable, its initial value, so only the reason is added.
        check.detail = error.what();
        return check;
    }
    std::string previousSeal;
    const auto record = contents.files.find(kRecordFile);
    const auto checkpointFile = contents.files.find(kCheckpointFile);
    // A missing attachment and one that is no checkpoint both end as nullopt; previousSeal is
    // filled only when there is a checkpoint.
    const auto checkpoint
        = checkpointFile == contents.files.end() ? std::nullopt : checkpointFrom(checkpointFile->second, previousSeal);
    // A missing record becomes a null value and malformed text a discarded one; neither is an
    // object, so the one test below covers both.
    const json parsed = record == contents.files.end() ? json() : json::parse(record->second, nullptr, false);
    if (!checkpoint || !parsed.is_object() || !parsed.contains("uuid") || !parsed["uuid"].is_string()) {
        check.outcome = CertificateCheck::Outcome::NotACertificate;
        return check;
    }
    // Set before the seal is tested, so that a certificate that does not hold still names its
    // record.
    check.uuid = parsed["uuid"].get<std::string>();
    if (const auto fault = faultOf(contents, *checkpoint, previousSeal, record->second)) {
        check.outcome = CertificateCheck::Outcome::DoesNotHold;
        check.detail = *fault;
        return check;
    }
    check.outcome = CertificateCheck::Outcome::Holds;
    check.checkpoint = *checkpoint;
    return check;
}

} // namespace zel::documents
