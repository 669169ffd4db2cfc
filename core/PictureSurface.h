#pragma once

#include <QImage>
#include <QSize>

// A picture surface of the main window: an outer size (frame included), a frame term
// (outer minus inner, per axis) and the persistent image drawn into its inner area.
//
// Sizes are whole pixels. An assigned fractional outer size is rounded to the nearest
// pixel (halves away from zero); the inner side never drops below 1 pixel.
//
// A surface shown on a screen of more device pixels than logical ones (the preview on a
// high-density screen) keeps its sizes in logical pixels but draws its image at the screen's
// pixel ratio, so it is as sharp as the text beside it; every other surface draws 1:1.
class PictureSurface {
public:
    explicit PictureSurface(QSize outer = QSize(0, 0), QSize frame = QSize(0, 0));

    QSize outerSize() const { return m_outer; }
    QSize frameSize() const { return m_frame; }
    QSize innerSize() const { return m_outer - m_frame; }
    const QImage &image() const { return m_image; }
    double pixelRatio() const { return m_pixelRatio; }
    // The inner area in the image's own pixels.
    QSize imageSize() const;

    // From the next drawing on; below 1 (or not a number) counts as 1.
    void setPixelRatio(double ratio);

    void setOuterWidth(double value);
    void setOuterHeight(double value);

    // Sizes the surface to a picture of the given size. The pixels may be a reduced copy
    // of it (a cheap decode); drawing from the surface stretches them as if full size.
    void setPicture(QSize pictureSize, QImage pixels = QImage());
    // Erases what is drawn.
    void clear();
    // Throws Failure when the inner area is too large to be drawn.
    void checkDrawable() const;
    // How a picture is stretched: a fine filter for pixels that are kept, a quick one for
    // pixels that are only looked at.
    enum class Filter { Fine, Quick };
    // Draws source's picture with its top-left corner at (0, 0) of the inner area,
    // stretched to width x height (logical pixels), clipped to the inner area.
    void drawStretched(const PictureSurface &source, double width, double height, Filter filter);

private:
    static int roundedOuter(double value, int frame);

    QSize m_outer;
    QSize m_frame;
    QImage m_image;
    double m_pixelRatio = 1;
};
