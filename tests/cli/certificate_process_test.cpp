// zel-update-cli --certificate and --verify-certificate as processes: the
// certificate of a real update against the simulated logger opens in a PDF
// reader (poppler's pdftotext and pdfdetach) with the record's values, its
// seal and its attached files; a certificate whose record or signature was
// changed afterwards is refused, and so is a record that cannot be
// certified.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "documents/certificate.h"
#include "documents/pdf_document.h"
#include "history/signing_key.h"
#include "history/update_history.h"
#include "tests/cli/cli_fast_clock.h"
#include "tests/history/run_samples.h"
#include "tests/support/ran_program.h"
#include "tests/support/temp_dir.h"
#include "tools/logger-sim/logger_sim.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::fileBytes;
using test::Ran;
using test::ranProgram;

class Certificate : public ::testing::Test {
protected:
    // A real update with an operator and a reason; its record as --history --json gives it.
    nlohmann::json updatedRecord()
    {
        sim::LoggerSim logger;
        const Ran update = ranProgram(kCli,
            {"--port", logger.portPath(), "--yes", "--history-db", db, "--operator", "Ana Weber", "--reason",
                "WO-4711 battery swap"});
        EXPECT_EQ(update.status, 0) << update.errors;
        const Ran listed = ranProgram(kCli, {"--history", "--json", "--history-db", db});
        EXPECT_EQ(listed.status, 0) << listed.errors;
        return nlohmann::json::parse(listed.out);
    }

    Ran certificate(const std::string& id, const fs::path& output)
    {
        return ranProgram(kCli, {"--certificate", id, "--output", output.string(), "--history-db", db});
    }

    static Ran verified(const fs::path& file) { return ranProgram(kCli, {"--verify-certificate", file.string()}); }

    test::TempDir temp{"zel-certificate"};
    const fs::path folder = temp.path();
    const std::string db = temp.file("history.db");
};

TEST_F(Certificate, ARealUpdatesCertificateShowsItsRecordAndHolds)
{
    const auto record = updatedRecord();
    const std::string uuid = record.at("uuid");
    const std::string seal = record.at("seal");
    const fs::path pdf = folder / "unit.pdf";
    const Ran made = certificate(uuid.substr(0, 8), pdf);
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.out, "Certificate of update record " + uuid + " written to " + pdf.string() + "\n");

    const Ran text = ranProgram("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
    ASSERT_EQ(text.status, 0) << text.errors;
    for (const std::string& wanted : {std::string("class 26145, version 2.05"), std::string("version 1.09"),
             std::string("version 1.10"), record.at("image_sha256").get<std::string>(), std::string("Ana Weber"),
             std::string("WO-4711 battery swap"), std::string("Update WLAN ZEL5x0R2 V1.10 succesfully completed."),
             seal, uuid, keyFingerprint(record.at("bench_key"))})
        EXPECT_NE(text.out.find(wanted), std::string::npos) << wanted << " not on the page:\n" << text.out;

    const Ran listed = ranProgram("/usr/bin/pdfdetach", {"-list", pdf.string()});
    ASSERT_EQ(listed.status, 0) << listed.errors;
    EXPECT_NE(listed.out.find(std::string(documents::kRecordFile)), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(std::string(documents::kCheckpointFile)), std::string::npos) << listed.out;

    const Ran check = verified(pdf);
    EXPECT_EQ(check.status, 0) << check.errors;
    EXPECT_EQ(check.out,
        "certificate of record " + uuid + ": seal and signature hold; bench key "
            + keyFingerprint(record.at("bench_key")) + ", signed " + record.at("signed_at").get<std::string>() + "\n");
}

// The files a certificate carries, changed afterwards the way a forger would
// change them: through a PDF library, so that the PDF itself stays sound.
TEST_F(Certificate, ACertificateChangedAfterwardsIsRefused)
{
    const auto record = updatedRecord();
    const fs::path pdf = folder / "unit.pdf";
    ASSERT_EQ(certificate(record.at("uuid"), pdf).status, 0);
    const auto contents = documents::certificateContents(pdf);
    const std::string content = contents.files.at(documents::kRecordFile);
    auto checkpoint = nlohmann::json::parse(contents.files.at(documents::kCheckpointFile));
    auto changedRecord = nlohmann::json::parse(content);
    changedRecord["module_version_after"] = "1.11";
    auto forgedSignature = checkpoint;
    std::string signature = forgedSignature["signature"];
    signature[0] = signature[0] == '0' ? '1' : '0';
    forgedSignature["signature"] = signature;

    struct Case {
        const char* change;
        std::vector<documents::AttachedFile> files;
        const char* said;
    };
    const Case cases[] = {
        {"the record", {{documents::kRecordFile, "application/json", "", changedRecord.dump()}},
            "the record changed: its content is not the one sealed"},
        {"the signature", {{documents::kCheckpointFile, "application/json", "", forgedSignature.dump()}},
            "the signature is wrong: the checkpoint is not signed by the bench key it names"},
    };
    for (const Case& c : cases) {
        const fs::path changed = folder / "changed.pdf";
        std::ofstream(changed, std::ios::binary) << documents::withAttachments(fileBytes(pdf), c.files);
        const Ran check = verified(changed);
        EXPECT_EQ(check.status, 1) << c.change;
        EXPECT_EQ(check.out, "") << c.change;
        EXPECT_EQ(check.errors,
            "zel-update-cli: certificate of record " + record.at("uuid").get<std::string>() + " does not hold: "
                + c.said + "\n")
            << c.change;
    }

    const fs::path plain = folder / "plain.pdf";
    std::ofstream(plain, std::ios::binary) << documents::certificatePdf({"A page", {}, "a text", "", "", ""}, {});
    const Ran plainCheck = verified(plain);
    EXPECT_EQ(plainCheck.status, 1);
    EXPECT_EQ(plainCheck.errors,
        "zel-update-cli: " + plain.string()
            + " is not a certificate of this program: it does not carry record.json and checkpoint.json\n");
    const Ran notPdf = verified(db);
    EXPECT_EQ(notPdf.status, 1);
    EXPECT_EQ(notPdf.errors.rfind("zel-update-cli: " + db + " is not a certificate: ", 0), 0U) << notPdf.errors;
}

// An attached file is read no further than a certificate could need: a few
// kilobytes that inflate to megabytes are refused, not read whole.
TEST_F(Certificate, AnAttachmentThatInflatesBeyondAnyCertificateIsRefused)
{
    const fs::path pdf = folder / "certificate.pdf";
    const auto record = updatedRecord();
    ASSERT_EQ(certificate(record.at("uuid"), pdf).status, 0);
    const fs::path inflating = folder / "inflating.pdf";
    std::ofstream(inflating, std::ios::binary) << documents::withAttachments(fileBytes(pdf),
        {{documents::kRecordFile, "application/json", "", std::string(documents::kLargestCertificate + 1, ' ')}});
    ASSERT_LT(fs::file_size(inflating), documents::kLargestCertificate / 10) << "the file itself is small";

    const Ran check = verified(inflating);
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.errors,
        "zel-update-cli: " + inflating.string() + " is not a certificate: " + inflating.string()
            + " attaches more than any certificate\n");
}

// A certificate certifies a sealed, finished record; what it cannot, it
// refuses in one line, and writes nothing.
TEST_F(Certificate, ARecordThatCannotBeCertifiedIsRefused)
{
    const UpdateHistory unsealedHistory(db);
    auto unfinished = test::started("/dev/ttyUSB0", "2026-12-16T09:00:00.000Z");
    unfinished.uuid = "c41d07e3-0000-4000-8000-000000000001";
    ASSERT_TRUE(unsealedHistory.begin(unfinished));
    auto unsealed = test::started("/dev/ttyUSB1", "2026-12-16T09:01:00.000Z");
    unsealed.uuid = "9b2e4c7a-0000-4000-8000-000000000002";
    const auto id = unsealedHistory.begin(unsealed);
    ASSERT_TRUE(id);
    auto ended = test::finished(unsealed);
    ended.id = *id;
    ASSERT_TRUE(unsealedHistory.complete(ended));

    struct Case {
        std::string id;
        std::string said;
    };
    const Case cases[] = {
        {"c41d07e3", "the update record " + unfinished.uuid
                + " is unfinished: a certificate certifies a run that ended"},
        {"9B2E4C7A-0000", "the update record " + unsealed.uuid
                + " is not sealed: a certificate certifies a sealed record"},
        {"0f8fad5b", "no update record in the update history has the id 0f8fad5b"},
    };
    const fs::path pdf = folder / "refused.pdf";
    for (const Case& c : cases) {
        const Ran made = certificate(c.id, pdf);
        EXPECT_EQ(made.status, 1) << c.id;
        EXPECT_EQ(made.errors, "zel-update-cli: " + c.said + "\n");
        EXPECT_FALSE(fs::exists(pdf)) << c.id;
    }
}

// Without --output the certificate is named by its record and never takes
// the place of a file that is there; --output replaces the file it names.
TEST_F(Certificate, ACertificateNeverOverwritesAFileItWasNotToldTo)
{
    const auto record = updatedRecord();
    const std::string uuid = record.at("uuid");
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    const Ran first = ranProgram(kCli, {"--certificate", uuid, "--history-db", db});
    const Ran second = ranProgram(kCli, {"--certificate", uuid, "--history-db", db});
    fs::current_path(here);
    const fs::path named = folder / ("certificate-" + uuid.substr(0, 8) + ".pdf");
    EXPECT_EQ(first.status, 0) << first.errors;
    EXPECT_TRUE(fs::exists(named));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.errors,
        "zel-update-cli: certificate not written: certificate-" + uuid.substr(0, 8)
            + ".pdf exists already: name another with --output FILE\n");

    const fs::path output = folder / "given.pdf";
    std::ofstream(output) << "an older file";
    ASSERT_EQ(certificate(uuid, output).status, 0);
    EXPECT_EQ(verified(output).status, 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& name) { return name.front() == '.'; }), 0)
        << "no temporary file is left";
}

} // namespace
} // namespace zel
