#pragma once

#include "core/PictureSurface.h"

#include <QFrame>

// Shows a picture surface: the widget takes the surface's outer size, its frame is the
// surface's frame, and the drawn image sits in the inner area, clipped to it.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    // withFrame: the fixed, single, sunken frame of a picture box; otherwise no frame.
    explicit PictureBox(bool withFrame, QWidget *parent = nullptr);

    // The frame term (outer minus inner) per axis.
    QSize frameTerm() const;
    const PictureSurface &surface() const { return m_surface; }
    void setSurface(const PictureSurface &surface);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PictureSurface m_surface;
};
