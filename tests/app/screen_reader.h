#pragma once
// What a screen reader and a keyboard find in a window, for the tests that
// walk one: its accessible nodes, its controls' names and descriptions, and
// the order in which Tab reaches them.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <set>
#include <vector>

namespace zel::test {

// Every node a screen reader finds under `shown`, the window's own first.
inline std::vector<QAccessibleInterface*> accessibleTree(QWidget& shown)
{
    std::vector<QAccessibleInterface*> found;
    std::vector<QAccessibleInterface*> left{QAccessible::queryAccessibleInterface(&shown)};
    while (!left.empty()) {
        found.push_back(left.back());
        left.pop_back();
        for (int i = 0; i < found.back()->childCount(); ++i)
            left.push_back(found.back()->child(i));
    }
    return found;
}

// The names of the controls a screen reader finds shown in `shown`; each of
// them, and the window itself, must have a description as well.
inline QStringList controlNames(QWidget& shown)
{
    static const std::set<QAccessible::Role> controls{QAccessible::PushButton, QAccessible::EditableText,
        QAccessible::StaticText, QAccessible::List, QAccessible::Table, QAccessible::Tree};
    QStringList names;
    for (QAccessibleInterface* node : accessibleTree(shown)) {
        if (controls.count(node->role()) == 0 || node->object() == nullptr || !node->object()->isWidgetType())
            continue;
        if (!static_cast<QWidget*>(node->object())->isVisibleTo(&shown))
            continue;
        const QString name = node->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << "a control of role " << node->role() << " without a name";
        EXPECT_FALSE(node->text(QAccessible::Description).isEmpty())
            << name.toStdString() << " without a description";
        names << name;
    }
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&shown)->text(QAccessible::Description).isEmpty());
    return names;
}

inline QString nameOf(QWidget* widget)
{
    return widget == nullptr ? QStringLiteral("(no focus)")
                             : QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The names of the controls Tab reaches, from the one with the focus until
// the focus comes back to it.
inline QStringList tabWalk()
{
    QWidget* first = QApplication::focusWidget();
    QStringList walked{nameOf(first)};
    for (int step = 0; first != nullptr && step < 10; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == first)
            break;
        walked << nameOf(QApplication::focusWidget());
    }
    return walked;
}

// The window shown and active, one of its controls with the focus.
inline ::testing::AssertionResult shownAndActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return ::testing::AssertionFailure() << "not active";
    if (!QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }))
        return ::testing::AssertionFailure() << "no control has the focus";
    return ::testing::AssertionSuccess();
}

} // namespace zel::test
