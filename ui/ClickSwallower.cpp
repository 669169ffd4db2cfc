/*
 * Filters mouse events application-wide from start() until a release, dropping those meant for the
 * window or its child widgets.
 */
#include "ui/ClickSwallower.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

void ClickSwallower::start()
{
    if (!m_active)
        qApp->installEventFilter(this);
    m_active = true;
}

void ClickSwallower::stop()
{
    if (m_active)
        qApp->removeEventFilter(this);
    m_active = false;
}

bool ClickSwallower::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != m_window && !m_window->isAncestorOf(widget)))
        return false;
    // The release ends the click, so the filter removes itself and the next press gets through.
    if (type == QEvent::MouseButtonRelease)
        stop();
    return true;
}
