#include "core/jpeg/JpegSegments.h"

#include <cstring>

JpegSegments::JpegSegments(const QByteArray &bytes)
    : m_p(reinterpret_cast<const uint8_t *>(bytes.constData()) + 2),
      m_end(reinterpret_cast<const uint8_t *>(bytes.constData()) + bytes.size())
{
}

JpegSegments::Step JpegSegments::next(Segment &segment)
{
    for (;;) {
        if (m_end - m_p < 2 || m_p[0] != 0xFF)
            return Step::Broken;
        const int marker = m_p[1];
        if (marker == 0xFF) { // fill byte
            ++m_p;
            continue;
        }
        if (marker == 0xD9) {
            segment = Segment{marker, m_p, m_p + 2, m_p + 2, 0};
            m_p += 2;
            return Step::End;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8) || m_end - m_p < 4)
            return Step::Broken;
        const int length = (m_p[2] << 8) | m_p[3];
        if (length < 2 || m_end - m_p < 2 + length)
            return Step::Broken;
        segment = Segment{marker, m_p, m_p + 4, m_p + 2 + length, length};
        m_p = segment.end;
        return Step::Segment;
    }
}

bool JpegSegments::skipScanData()
{
    for (;;) {
        const auto *hit = static_cast<const uint8_t *>(std::memchr(m_p, 0xFF, size_t(m_end - m_p)));
        if (hit == nullptr || m_end - hit < 2)
            return false;
        m_p = hit;
        if (m_p[1] != 0x00 && (m_p[1] < 0xD0 || m_p[1] > 0xD7))
            return true;
        m_p += 2;
    }
}
