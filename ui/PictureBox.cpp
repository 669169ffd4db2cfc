/*
 * Draws a picture surface inside an optional sunken frame. Setting a surface resizes the widget
 * and schedules the repaint that draws the image.
 */
#include "ui/PictureBox.h"

#include <QPainter>

PictureBox::PictureBox(bool withFrame, QWidget *parent) : QFrame(parent)
{
    if (withFrame)
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    else
        setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureBox::frameTerm() const
{
    // The frame takes its width on both sides, so a width of 2 gives 4 per axis.
    return QSize(2 * frameWidth(), 2 * frameWidth());
}

void PictureBox::setSurface(const PictureSurface &surface)
{
    m_surface = surface;
    resize(surface.outerSize());
    update();
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_surface.image().isNull())
        return;
    QPainter painter(this);
    const QRect inner = contentsRect();
    painter.setClipRect(inner);
    painter.drawImage(inner.topLeft(), m_surface.image());
}
