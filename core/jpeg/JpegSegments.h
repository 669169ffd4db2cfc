#pragma once

// Internal to core/jpeg: the one walk over a JPEG stream's marker segments, for the readers
// that look at the stream's bytes themselves besides libjpeg.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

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

    // What an SOS header says, its length checked against its component count first.
    struct ScanHeader {
        int count = 0;                  // components in the scan, 1..4
        std::array<int, 4> ids{};       // their component ids
        std::array<int, 4> tables{};    // their (DC << 4 | AC) Huffman table selectors
        int ss = 0, se = 0, ah = 0, al = 0;
    };
    // Nothing for a header too short, or whose length does not match its count.
    static std::optional<ScanHeader> scanHeader(const Segment &sos);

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

// Whether a progressive stream's scans, as their headers say, bring every coefficient of every
// component of its frame to full precision (bands 0 to 63 sent, down to bit 0): a file cut after
// some scans, its end marker put back, does not. True for a stream that is not progressive and
// for one the walk cannot follow to its end marker (its decode judges those).
bool progressionComplete(const QByteArray &bytes);
