// The platform's question box as the main window uses it: caption "Confirm",
// the question's lines, the buttons "Yes" and "No".

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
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

} // namespace
} // namespace zel
