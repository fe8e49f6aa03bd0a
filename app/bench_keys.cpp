#include "app/bench_keys.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include <iterator>

namespace zel {
namespace {

struct KeyRow {
    QKeyCombination key;
    QKeyCombination keypad; // the same on the keypad, where it has one
    const char* name;
    Qt::ShortcutContext context;
};

// One row per BenchShortcut, in its order.
constexpr KeyRow kKeys[] = {
    {Qt::Key_Return, Qt::Key_Enter, "Enter", Qt::WidgetShortcut},
    {Qt::Key_Delete, {}, "Delete", Qt::WidgetShortcut},
    {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter, "Ctrl+Enter", Qt::WindowShortcut},
    {Qt::CTRL | Qt::Key_Delete, {}, "Ctrl+Delete", Qt::WindowShortcut},
};
static_assert(std::size(kKeys) == static_cast<std::size_t>(BenchShortcut::CancelAll) + 1);

const KeyRow& row(BenchShortcut key)
{
    return kKeys[static_cast<int>(key)];
}

} // namespace

QString keyName(BenchShortcut key)
{
    return QString::fromLatin1(row(key).name);
}

QString withKey(const QString& what, BenchShortcut key)
{
    return what + QStringLiteral(" (") + keyName(key) + u')';
}

QString describedWithKey(const QString& description, BenchShortcut key)
{
    const bool onItsLine = row(key).context == Qt::WidgetShortcut;
    return description + QStringLiteral(" Key: ") + keyName(key)
        + (onItsLine ? QStringLiteral(" on its line.") : QStringLiteral("."));
}

void pressOnKey(BenchShortcut key, QWidget* where, std::function<QPushButton*()> button)
{
    const KeyRow& keys = row(key);
    auto* shortcut = new QShortcut(where);
    QList<QKeySequence> sequences{QKeySequence(keys.key)};
    if (keys.keypad != QKeyCombination())
        sequences << QKeySequence(keys.keypad);
    shortcut->setKeys(sequences);
    shortcut->setContext(keys.context);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, where, [button = std::move(button)] {
        if (QPushButton* pressed = button())
            pressed->click();
    });
}

} // namespace zel
