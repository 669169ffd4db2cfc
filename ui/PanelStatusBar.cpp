/*
 * Lays out text panels in a row and paints them as sunken boxes, or one simple text across the
 * whole bar. Panel positions aren't stored but summed from the widths at each call, and painting
 * and lookup by key share that sum.
 */
#include "ui/PanelStatusBar.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace {
constexpr int TextMargin = 4;
}

PanelStatusBar::PanelStatusBar(QWidget *parent) : QWidget(parent)
{
    // paintEvent must cover every pixel itself, since Qt no longer clears the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void PanelStatusBar::addPanel(const QString &key, int width, const QString &text)
{
    m_panels.append(Panel{key, width, text});
    update();
}

QRect PanelStatusBar::rectAt(int index) const
{
    // With widths 100, 50 and 80, index 2 starts at 150. The index must be valid.
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_panels.at(i).width;
    return QRect(left, 0, m_panels.at(index).width, height());
}

QRect PanelStatusBar::panelRect(const QString &key) const
{
    // With duplicate keys the first panel added wins.
    for (int i = 0; i < m_panels.size(); ++i)
        if (m_panels.at(i).key == key)
            return rectAt(i);
    return QRect();
}

void PanelStatusBar::setSimpleText(const QString &text)
{
    m_simpleText = text;
    update();
}

void PanelStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    auto drawPanel = [&](const QRect &area, const QString &text) {
        const QRect box = area.adjusted(1, 2, -1, -1);
        qDrawShadePanel(&painter, box, palette(), true, 1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(box.adjusted(TextMargin, 0, -TextMargin, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (!m_simpleText.isEmpty()) {
        drawPanel(rect(), m_simpleText);
        return;
    }
    for (int i = 0; i < m_panels.size(); ++i)
        drawPanel(rectAt(i), m_panels.at(i).text);
}

QRect progressBarGeometry(const QRect &statusBar, const QRect &progressPanel)
{
    // A panel at left 100, width 300, over a bar at top 400, height 24, gives left 120, top 407,
    // width 180, height 14.
    return QRect(progressPanel.left() + 20, statusBar.top() + 7, progressPanel.width() - 120, statusBar.height() - 10);
}
