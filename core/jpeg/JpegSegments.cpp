/*
 * Walks a JPEG stream marker by marker and judges from the scan headers whether a progressive
 * picture is complete. next() moves one shared position over a segment at a time, checking bounds
 * before each read. After an SOS segment that position stands at entropy-coded data, so
 * skipScanData() must run before next() is called again. progressionComplete() drives this loop
 * and records, per component and coefficient, the lowest bit any scan has delivered.
 */
#include "core/jpeg/JpegSegments.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
        // Standalone markers (0x01, restarts, SOI) carry no length, so reading one here would
        // misparse the bytes after them.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8) || m_end - m_p < 4)
            return Step::Broken;
        // Big-endian and counting its own two bytes but not the marker: 00 11 gives 17, a 15-byte
        // payload and an end 19 bytes after the 0xFF.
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
        // Fill bytes (FF FF) also stop here; next() skips them.
        if (m_p[1] != 0x00 && (m_p[1] < 0xD0 || m_p[1] > 0xD7))
            return true;
        m_p += 2;
    }
}

std::optional<JpegSegments::ScanHeader> JpegSegments::scanHeader(const Segment &sos)
{
    // The count is read only once the segment is known to hold it.
    if (sos.length < 3)
        return std::nullopt;
    ScanHeader header;
    header.count = sos.payload[0];
    // Two length bytes, the count, two per component and three parameters: 8 for one component, 12
    // for three.
    if (header.count < 1 || header.count > 4 || sos.length != 6 + 2 * header.count)
        return std::nullopt;
    for (int k = 0; k < header.count; ++k) {
        header.ids[size_t(k)] = sos.payload[1 + 2 * k];
        header.tables[size_t(k)] = sos.payload[2 + 2 * k];
    }
    const uint8_t *params = sos.payload + 1 + 2 * header.count;
    header.ss = params[0];
    header.se = params[1];
    header.ah = params[2] >> 4;
    header.al = params[2] & 15;
    return header;
}

bool progressionComplete(const QByteArray &bytes)
{
    // Above any al (a nibble, at most 15), so std::min takes the first value sent, and an unsent
    // coefficient fails the final test for 0.
    constexpr int NotSent = 99;
    std::vector<int> ids;                    // the frame's component ids
    std::vector<std::array<int, 64>> lowest; // per component and coefficient: the lowest bit sent
    bool progressive = false;
    JpegSegments walk(bytes);
    JpegSegments::Segment segment;
    for (;;) {
        const JpegSegments::Step step = walk.next(segment);
        if (step == JpegSegments::Step::Broken)
            return true;
        if (step == JpegSegments::Step::End)
            break;
        const int marker = segment.marker;
        // C4, C8 and CC lie in the frame range but are not frame headers.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!ids.empty() || segment.length < 8)
                return true;
            // Follows precision (1 byte), height (2) and width (2); the length check above keeps
            // this read inside the segment.
            const int count = segment.payload[5];
            if (count < 1 || segment.length != 8 + 3 * count)
                return true;
            for (int c = 0; c < count; ++c)
                ids.push_back(segment.payload[6 + 3 * c]);
            lowest.assign(ids.size(), {});
            for (auto &bits : lowest)
                bits.fill(NotSent);
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            if (!progressive)
                return true;
            continue;
        }
        if (marker != 0xDA)
            continue;
        const std::optional<JpegSegments::ScanHeader> scan = JpegSegments::scanHeader(segment);
        if (!scan || ids.empty() || scan->ss > scan->se || scan->se > 63)
            return true;
        for (int k = 0; k < scan->count; ++k) {
            const auto found = std::find(ids.begin(), ids.end(), scan->ids[size_t(k)]);
            if (found == ids.end())
                return true;
            // A first scan with ah 0, al 1 lowers 99 to 1; a refinement with ah 1, al 0 then
            // brings it to 0.
            std::array<int, 64> &bits = lowest[size_t(found - ids.begin())];
            for (int i = scan->ss; i <= scan->se; ++i)
                // A refinement counts only for a band already sent.
                if (scan->ah == 0 || bits[size_t(i)] != NotSent)
                    bits[size_t(i)] = std::min(bits[size_t(i)], scan->al);
        }
        if (!walk.skipScanData())
            return true;
    }
    // Reached with false only when the stream ended without a frame header.
    if (!progressive)
        return true;
    return std::all_of(lowest.begin(), lowest.end(), [](const std::array<int, 64> &bits) {
        return std::all_of(bits.begin(), bits.end(), [](int bit) { return bit == 0; });
    });
}
