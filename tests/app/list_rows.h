#pragma once
// The texts of a list view's rows, for comparing with expected tables.

#include <QTreeWidget>

#include <string>
#include <vector>

namespace zel {

using Rows = std::vector<std::vector<std::string>>;

inline Rows listRows(const QTreeWidget& list)
{
    Rows rows;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells.push_back(list.topLevelItem(row)->text(column).toStdString());
        rows.push_back(cells);
    }
    return rows;
}

} // namespace zel
