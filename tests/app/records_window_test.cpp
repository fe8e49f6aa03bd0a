// The window with a records server (--records-url, --bench-name): each run's
// record goes there under the bench's name, and a server that cannot be
// reached is one line in the report window, without the password.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "tests/app/app_fixture.h"
#include "tests/support/pg_server.h"

namespace zel {
namespace {

class RecordsWindow : public test::AppTest {
protected:
    // Runs one job to its end: the logger's class, then a failure.
    void runOneJob()
    {
        showAndIdle();
        control<QComboBox>("cbxPort")->setEditText("/dev/ttyUSB3");
        QTest::mouseClick(control<QPushButton>("btnProg"), Qt::LeftButton);
        waitForStart();
        ASSERT_EQ(jobs.size(), 1U);
        post({{cEV_CLASS, 26145, {}, {}, EventSubject::Logger}, {cEV_FAILED, 20, {}, {}}});
    }
};

TEST_F(RecordsWindow, EachRunsRecordGoesToTheServerUnderTheBenchsName)
{
    test::PgServer server;
    const std::string database = server.newDatabase();
    createWindows({"--records-url", QString::fromStdString(server.socketUrl(database)), "--bench-name", "window 1"});
    runOneJob();
    const auto rows = [&] {
        try {
            return server.admin(database, "SELECT bench, port, result_code FROM update_records");
        } catch (const std::exception&) {
            return std::vector<std::string>{};
        }
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().empty(); }, 5000));
    EXPECT_EQ(rows(), std::vector<std::string>{"window 1|/dev/ttyUSB3|20"});
}

TEST_F(RecordsWindow, AServerThatCannotBeReachedIsOneLineInTheReport)
{
    setInternValue(9869); // the report window is shown in the internal mode
    createWindows({"--records-url", "postgresql://bench:pw-in-url@127.0.0.1:1/zel"});
    runOneJob();
    const auto warnings = [this] { return reportTexts().filter("Update records not sent"); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings().isEmpty(); }, 5000));
    EXPECT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].contains("connection refused")) << warnings()[0].toStdString();
    EXPECT_FALSE(reportTexts().join('\n').contains("pw-in-url"));
}

} // namespace
} // namespace zel
