// The platform's question box as the main window uses it: caption "Confirm",
// the question's lines, the buttons "Yes" and "No".

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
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

} // namespace
} // namespace zel
