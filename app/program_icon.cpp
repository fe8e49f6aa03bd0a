/*
 * Paints the icon separately for each of four sizes, with all measures derived from the size so
 * the proportions hold.
 */
#include "app/program_icon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace zel {
namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined; without this the corners outside the rounded tile would
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);

    QFont font;
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, size / 8.0, size * 0.75, size * 0.875), Qt::AlignCenter, QStringLiteral("Z"));

    // Two arcs in the upper right corner: the radio module.
    painter.setPen(QPen(Qt::white, qMax(1.0, size / 16.0)));
    painter.setBrush(Qt::NoBrush);
    for (const double radius : {size * 0.18, size * 0.32}) {
        const QRectF arc(size * 0.75 - radius, size * 0.25 - radius, 2 * radius, 2 * radius);
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock, giving the
        // upper right quarter. At size 64 the centre is (48, 16).
        painter.drawArc(arc, 0, 90 * 16);
    }
    return pixmap;
}

} // namespace

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 64})
        icon.addPixmap(drawIcon(size));
    return icon;
}

} // namespace zel
