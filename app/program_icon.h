#pragma once
// The program's own icon: a "Z" on a blue tile with the radio's arcs, drawn
// at run time so that no image file has to travel with the program.

#include <QIcon>

namespace zel {

QIcon programIcon();

} // namespace zel
