// The platform's question box as the main window uses it: caption "Confirm",
// the question's lines, the buttons "Yes" and "No".

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/user_prompts.h"

namespace zel {
namespace {

struct AnswerCase {
    const char* button;
    bool answer;
};

TEST(DialogPrompts, QuestionBoxSaysConfirmAndAnswersWithItsButtons)
{
    const AnswerCase cases[] = {{"Yes", true}, {"No", false}};
    for (const auto& c : cases) {
        QString caption, text;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* button : box->buttons()) {
                buttons.push_back(button->text());
                if (button->text() == c.button)
                    button->click();
            }
        });
        DialogPrompts prompts;
        EXPECT_EQ(
            prompts.confirm(nullptr, "The update is not finished!\r\nDo you really close the program ?"), c.answer)
            << c.button;
        EXPECT_EQ(caption, "Confirm");
        EXPECT_EQ(text, "The update is not finished!\nDo you really close the program ?");
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"No", "Yes"}));
    }
}

// Enter answers with the default button, Yes; the repeats of a key held
// down (the Enter that started a bench line, say) answer nothing.
TEST(DialogPrompts, AKeyHeldDownDoesNotAnswerTheQuestion)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held down" : "pressed");
        bool openAfterEnter = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QWidget* focused = box->focusWidget() ? box->focusWidget() : box;
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier, QString(), held);
                QApplication::sendEvent(focused, &enter);
            }
            openAfterEnter = box->isVisible();
            for (QAbstractButton* button : box->buttons()) {
                if (openAfterEnter && button->text() == "No")
                    button->click();
            }
        });
        DialogPrompts prompts;
        const bool answer = prompts.confirm(nullptr, "Do you really want to update the module ?");
        EXPECT_EQ(openAfterEnter, held);
        EXPECT_EQ(answer, !held) << "Enter is Yes; a held key answers nothing, then No is clicked";
    }
}

// A barcode scanner types the badge's number, then Enter: the operator
// dialog takes it as typed on the keyboard, the blanks around it left out.
// Escape leaves the name as it was.
TEST(DialogPrompts, TheOperatorDialogTakesABadgeScannedAndEnter)
{
    struct ScanCase {
        const char* keys;
        bool enter;
        std::optional<QString> name;
    };
    for (const ScanCase& c :
        {ScanCase{" 0471132", true, QStringLiteral("0471132")}, ScanCase{"Ana Weber", false, std::nullopt}}) {
        SCOPED_TRACE(c.keys);
        QTimer::singleShot(0, [&] {
            auto* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Operator"));
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("edtOperatorName"));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(dialog->focusWidget(), field) << "typing goes to the name at once";
            EXPECT_EQ(field->selectedText(), QStringLiteral("Ben")) << "the name as it stands, to type over";
            QTest::keyClicks(field, QString::fromUtf8(c.keys));
            QTest::keyClick(field, c.enter ? Qt::Key_Return : Qt::Key_Escape);
        });
        DialogPrompts prompts;
        EXPECT_EQ(prompts.askOperator(nullptr, QStringLiteral("Ben"), false), c.name);
    }
}

// A name the settings require: OK waits for one (blanks are none), and
// Escape does not dismiss the dialog.
TEST(DialogPrompts, ARequiredOperatorNameCannotBeLeftOut)
{
    bool openAfterEscape = false;
    bool okWithBlanks = true;
    QTimer::singleShot(0, [&] {
        auto* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("edtOperatorName"));
        ASSERT_NE(field, nullptr);
        QPushButton* ok = nullptr;
        for (auto* button : dialog->findChildren<QPushButton*>())
            ok = button->text().contains(QStringLiteral("OK")) ? button : ok;
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 1) << "no Cancel";
        QTest::keyClicks(field, QStringLiteral("  "));
        okWithBlanks = ok->isEnabled();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Escape);
        openAfterEscape = dialog->isVisible();
        QTest::keyClicks(field, QStringLiteral("Ana"));
        QTest::keyClick(field, Qt::Key_Enter); // the keypad's
    });
    DialogPrompts prompts;
    EXPECT_EQ(prompts.askOperator(nullptr, QString(), true), QStringLiteral("Ana"));
    EXPECT_FALSE(okWithBlanks);
    EXPECT_TRUE(openAfterEscape);
}

} // namespace
} // namespace zel
