#include "exchange/ui/TreeIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace pelmora::exchange {

namespace {

constexpr int kSize = 16;

// A folder: a tab and a body in warm yellow.
void drawMenu(QPainter& p)
{
    p.setPen(QColor(0x8a, 0x6a, 0x10));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawRect(1, 3, 6, 3);
    p.drawRect(1, 5, 13, 9);
}

// A page with four lines of text.
void drawText(QPainter& p)
{
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 10, 13);
    p.setPen(QColor(0x30, 0x60, 0xb0));
    for (int y = 4; y <= 11; y += 2)
        p.drawLine(5, y, y == 11 ? 8 : 11, y);
}

// A framed landscape: sky, sun and a hill.
void drawPicture(QPainter& p)
{
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xbf, 0xe3, 0xff));
    p.drawRect(1, 2, 13, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x20));
    p.drawEllipse(9, 4, 3, 3);
    p.setBrush(QColor(0x3c, 0x9a, 0x3c));
    QPainterPath hill;
    hill.moveTo(2, 13);
    hill.lineTo(6, 7);
    hill.lineTo(10, 13);
    hill.closeSubpath();
    p.drawPath(hill);
}

// A globe with a meridian and the equator.
void drawWap(QPainter& p)
{
    p.setPen(QColor(0x10, 0x50, 0x90));
    p.setBrush(QColor(0x6c, 0xb4, 0xee));
    p.drawEllipse(1, 1, 13, 13);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(5, 1, 5, 13);
    p.drawLine(1, 7, 14, 7);
}

// A price tag with its hole.
void drawTag(QPainter& p)
{
    p.setPen(QColor(0x7a, 0x30, 0x10));
    p.setBrush(QColor(0xf0, 0x90, 0x50));
    QPainterPath tag;
    tag.moveTo(1, 7);
    tag.lineTo(6, 2);
    tag.lineTo(14, 2);
    tag.lineTo(14, 12);
    tag.lineTo(6, 12);
    tag.closeSubpath();
    p.drawPath(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(5, 6, 2, 2);
}

QIcon draw(void (*painter)(QPainter&))
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    painter(p);
    p.end();
    return QIcon(pixmap);
}

}  // namespace

QIcon treeIcon(int kind)
{
    static const std::array<void (*)(QPainter&), 5> painters{drawMenu, drawText, drawPicture, drawWap, drawTag};
    if (kind < 1 || kind > 5)
        kind = 5;
    return draw(painters[kind - 1]);
}

}  // namespace pelmora::exchange
