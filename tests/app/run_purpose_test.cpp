// Who runs the updates and why, in both windows: the operator's name shown
// beside the designed controls and given or changed by a click, asked when
// each window opens where the bench's settings require it; the reason taken for every run until it is changed; both in every
// run's record. With the bench's settings requiring them and one missing, no
// update starts, in the main window nor on the bench, and each says why.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <string>

#include "app/bench_window.h"
#include "link/failure_codes.h"
#include "station/update_rules.h"
#include "tests/app/app_fixture.h"
#include "tests/app/two_ports.h"
#include "tests/app/wait_until.h"

namespace zel::test {
namespace {

const QString kNoOperator
    = QStringLiteral("No update starts without the operator's name: enter it (Operator) and start again.");
const QString kNoReason
    = QStringLiteral("No update starts without a reason for it: enter it (Reason) and start again.");

class RunPurposeTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        benchPorts = {kPort, kOtherPort};
    }

    void require(const char* settings) { std::ofstream(updateRules) << settings; }

    // The windows shown; the operator's question, where one is asked,
    // answered by `name`.
    void open(std::optional<QString> name)
    {
        prompts->operatorName = std::move(name);
        createWindows();
        showAndIdle();
    }

    TfrmBench& openBench()
    {
        window->showBench();
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->bench()->row(kOtherPort) != nullptr; }));
        return *window->bench();
    }

    QToolButton* operatorPanel() const { return control<QToolButton>("btnOperator"); }
    QLineEdit* reasonField() const { return control<QLineEdit>("edtReason"); }

    // An update on kPort from the main window, ended by the module's failure.
    void updateOnce()
    {
        control<QComboBox>("cbxPort")->setEditText(QString::fromStdString(kPort));
        window->btnProgClick();
        waitForStart();
        post({kLoggerFound, {cEV_FAILED, cEX_CANCELLED}});
    }
};

TEST_F(RunPurposeTest, TheMainWindowShowsTheOperatorAndTakesItOnAClickWithoutAskingWhenItOpens)
{
    open(QStringLiteral("  Ana Weber "));
    QApplication::processEvents();
    EXPECT_TRUE(prompts->operatorAsks.empty()) << "nothing required: the window opens as it always did";
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: none"));
    EXPECT_TRUE(operatorPanel()->isVisible());
    EXPECT_TRUE(reasonField()->isVisible());
    EXPECT_EQ(operatorPanel()->window(), window.get());

    QTest::mouseClick(operatorPanel(), Qt::LeftButton);
    ASSERT_EQ(prompts->operatorAsks.size(), 1U);
    const auto& asked = prompts->operatorAsks.front();
    EXPECT_EQ(asked.parent, window.get());
    EXPECT_EQ(asked.current, QString());
    EXPECT_FALSE(asked.required);
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: Ana Weber"));

    prompts->operatorName = QStringLiteral("0471132"); // a badge scanned
    QTest::mouseClick(operatorPanel(), Qt::LeftButton);
    ASSERT_EQ(prompts->operatorAsks.size(), 2U);
    EXPECT_EQ(prompts->operatorAsks.back().current, QStringLiteral("Ana Weber")) << "the name given to change";
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: 0471132"));

    prompts->operatorName.reset(); // dismissed: the name stays
    QTest::mouseClick(operatorPanel(), Qt::LeftButton);
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: 0471132"));
}

// The record of each run names the operator and the reason as they stood at
// its start; a name dismissed at the opening leaves the record without one.
TEST_F(RunPurposeTest, EachRunsRecordNamesTheOperatorAndTheReasonAsTheyStoodAtItsStart)
{
    open(std::nullopt);
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: none"));
    updateOnce();
    prompts->operatorName = QStringLiteral("Ana Weber");
    QTest::mouseClick(operatorPanel(), Qt::LeftButton);
    QTest::keyClicks(reasonField(), QStringLiteral("WO-4711 battery swap"));
    updateOnce();

    const auto saved = records();
    ASSERT_EQ(saved.size(), 2U);
    EXPECT_EQ(saved[1].account.operatorName, std::nullopt);
    EXPECT_EQ(saved[1].account.reason, std::nullopt);
    EXPECT_EQ(saved[0].account.operatorName, "Ana Weber");
    EXPECT_EQ(saved[0].account.reason, "WO-4711 battery swap");
}

// A name or reason given in one window is the other's, and the bench's runs
// record it.
TEST_F(RunPurposeTest, BothWindowsShareTheOperatorAndTheReason)
{
    open(QStringLiteral("Ana Weber"));
    QTest::mouseClick(operatorPanel(), Qt::LeftButton);
    TfrmBench& bench = openBench();
    QApplication::processEvents();
    EXPECT_EQ(prompts->operatorAsks.size(), 1U) << "the bench asks nothing where nothing is required";
    auto* benchOperator = bench.findChild<QPushButton*>(QStringLiteral("btnOperator"));
    auto* benchReason = bench.findChild<QLineEdit*>(QStringLiteral("edtReason"));
    ASSERT_NE(benchOperator, nullptr);
    ASSERT_NE(benchReason, nullptr);
    EXPECT_EQ(benchOperator->text(), QStringLiteral("Operator: Ana Weber"));
    prompts->operatorName = QStringLiteral("Ben Kluge");
    QTest::mouseClick(benchOperator, Qt::LeftButton);
    EXPECT_EQ(prompts->operatorAsks.back().parent, &bench);
    EXPECT_EQ(benchOperator->text(), QStringLiteral("Operator: Ben Kluge"));
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: Ben Kluge"));
    QTest::keyClicks(benchReason, QStringLiteral("WO-12"));
    EXPECT_EQ(reasonField()->text(), QStringLiteral("WO-12"));

    prompts->operatorName = QStringLiteral("Cem Aydin");
    QTest::mouseClick(benchOperator, Qt::LeftButton);
    EXPECT_EQ(operatorPanel()->text(), QStringLiteral("Operator: Cem Aydin"));
    bench.startPort(kPort);
    ASSERT_SOON_EQ(bench.row(kPort)->stateText(), "identifying");
    jobs.last().post({cEV_FAILED, cEX_CANCELLED});
    ASSERT_SOON(bench.row(kPort)->run && bench.row(kPort)->run->ended());
    const auto saved = records();
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].account.operatorName, "Cem Aydin");
    EXPECT_EQ(saved[0].account.reason, "WO-12");
}

// Required by the settings: the question says so, and without the name no
// update starts: no confirmation asked, the status line and the message say
// why. With the name but no reason the same for the reason; with both the
// run starts.
TEST_F(RunPurposeTest, RequiredAndNotGivenTheMainWindowStartsNothingAndSaysWhy)
{
    require("# this bench's records\nrequire operator\nrequire reason\n");
    open(std::nullopt);
    ASSERT_SOON_EQ(prompts->operatorAsks.size(), 1U); // required: asked when the window opens
    EXPECT_TRUE(prompts->operatorAsks.front().required);
    control<QComboBox>("cbxPort")->setEditText(QString::fromStdString(kPort));
    for (auto* start : {+[](TfrmMain& w) { w.btnProgClick(); }, +[](TfrmMain& w) { w.btnFileClick(); }}) {
        start(*window);
        EXPECT_EQ(window->statusText(), kNoOperator);
        EXPECT_TRUE(message().isVisible());
        EXPECT_TRUE(idleState());
    }
    EXPECT_TRUE(prompts->questions.isEmpty()) << "nothing asked";
    prompts->operatorName = QStringLiteral("Ana Weber");
    QTest::mouseClick(operatorPanel(), Qt::LeftButton);
    window->btnProgClick();
    EXPECT_EQ(window->statusText(), kNoReason);
    reasonField()->setText(QStringLiteral("   "));
    window->btnProgClick();
    EXPECT_EQ(window->statusText(), kNoReason) << "blanks are no reason";
    EXPECT_EQ(jobs.size(), 0U);

    reasonField()->setText(QStringLiteral("WO-4711"));
    window->btnProgClick();
    waitForStart();
    EXPECT_EQ(jobs.size(), 1U);
}

// On the bench every line says "not started" with why, and no run starts;
// once the name is given, Start all starts them.
TEST_F(RunPurposeTest, RequiredAndNotGivenNoLineOfTheBenchStartsAndEachSaysWhy)
{
    require("require operator\n");
    open(std::nullopt);
    ASSERT_SOON_EQ(prompts->operatorAsks.size(), 1U);
    TfrmBench& bench = openBench();
    ASSERT_SOON_EQ(prompts->operatorAsks.size(), 2U);
    EXPECT_TRUE(prompts->operatorAsks.back().required);
    bench.btnStartAllClick();
    for (const auto& port : {kPort, kOtherPort}) {
        ASSERT_SOON_EQ(bench.row(port)->stateText(), "not started");
        EXPECT_EQ(QString::fromStdString(bench.row(port)->resultLine()), kNoOperator);
    }
    EXPECT_EQ(jobs.size(), 0U);

    prompts->operatorName = QStringLiteral("Ana Weber");
    QTest::mouseClick(bench.findChild<QPushButton*>(QStringLiteral("btnOperator")), Qt::LeftButton);
    bench.btnStartAllClick();
    ASSERT_SOON_EQ(jobs.size(), 2U);
}

} // namespace
} // namespace zel::test
