#pragma once

// Internal to core/jpeg: the one walk over a JPEG stream's marker segments, for the readers
// that look at the stream's bytes themselves besides libjpeg.

#include <QByteArray>

#include <cstdint>

class JpegSegments {
public:
    struct Segment {
        int marker = 0;
        const uint8_t *start = nullptr;   // the 0xFF of the marker
        const uint8_t *payload = nullptr; // after the length
        const uint8_t *end = nullptr;     // after the segment (for SOS, where its data begins)
        int length = 0;                   // as stored, counting itself
    };
    enum class Step { Segment, End, Broken };

    // From just after SOI.
    explicit JpegSegments(const QByteArray &bytes);

    // The next segment, fill bytes skipped; End at EOI; Broken for stray bytes, a stream cut
    // short, or a marker that has no place between segments. Afterwards position() is the
    // segment's end.
    Step next(Segment &segment);

    // After an SOS: over its entropy-coded data to the first marker that is not a stuffed
    // zero or a restart; false when the stream ends first.
    bool skipScanData();

    const uint8_t *position() const { return m_p; }
    const uint8_t *streamEnd() const { return m_end; }
    void setPosition(const uint8_t *p) { m_p = p; } // for a reader that consumed scan data itself

private:
    const uint8_t *m_p;
    const uint8_t *m_end;
};
