#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon appIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Frame
    p.setPen(QPen(QColor(90, 60, 30), 1));
    p.setBrush(QColor(196, 150, 92));
    p.drawRoundedRect(QRectF(1.5, 4.5, 29, 23), 2, 2);
    // Photo: sky, sun, hills
    const QRectF photo(5, 8, 22, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 180, 235));
    p.drawRect(photo);
    p.setBrush(QColor(255, 214, 64));
    p.drawEllipse(QPointF(21, 12), 2.5, 2.5);
    QPainterPath hills;
    hills.moveTo(5, 24);
    hills.lineTo(5, 19);
    hills.lineTo(11, 14);
    hills.lineTo(16, 19);
    hills.lineTo(20, 16);
    hills.lineTo(27, 21);
    hills.lineTo(27, 24);
    hills.closeSubpath();
    p.setBrush(QColor(60, 140, 70));
    p.drawPath(hills);
    p.end();
    return QIcon(pixmap);
}
