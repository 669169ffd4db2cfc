#include "core/jpeg/JpegDcScans.h"

#include "core/jpeg/JpegSegments.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace JpegDecoder {

namespace {

// Block values are stored in 16 bits: every valid 8-bit DC fits (its magnitude stays below
// 2^11); garbage beyond that is refused rather than wrapped.
constexpr int ValueLimit = 1 << 15;

struct HuffmanTable {
    bool defined = false;
    // Codes of up to 8 bits, looked up by the next 8 bits: length (0 = longer) and symbol.
    std::array<uint8_t, 256> fastLength{};
    std::array<uint8_t, 256> fastSymbol{};
    std::array<int, 17> maxCode{};     // largest code of each length, -1 when there is none
    std::array<int, 17> valueOffset{}; // index in values of a code of each length, minus the code
    std::array<uint8_t, 256> values{};
};

// Canonical codes from the counts per length (JPEG's BITS) and the symbols (HUFFVAL).
bool buildTable(HuffmanTable &table, const uint8_t *counts, const uint8_t *symbols, int total)
{
    table = HuffmanTable();
    int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        table.valueOffset[size_t(length)] = k - code;
        table.maxCode[size_t(length)] = n == 0 ? -1 : code + n - 1;
        for (int i = 0; i < n; ++i, ++k, ++code) {
            if (code >= (1 << length))
                return false; // more codes than the length can hold
            if (length <= 8) {
                const int shift = 8 - length;
                for (int j = 0; j < (1 << shift); ++j) {
                    table.fastLength[size_t((code << shift) | j)] = uint8_t(length);
                    table.fastSymbol[size_t((code << shift) | j)] = symbols[k];
                }
            }
        }
        code <<= 1;
    }
    std::copy(symbols, symbols + total, table.values.begin());
    table.defined = true;
    return true;
}

// Entropy-coded data up to the next marker: stuffed zero bytes removed, restart markers met
// on request. Past the data it reads zeros and remembers having done so.
class BitReader {
public:
    BitReader(const uint8_t *data, const uint8_t *end) : m_p(data), m_end(end) {}

    unsigned bits(int n)
    {
        if (n == 0)
            return 0;
        if (m_count < n)
            fill();
        const unsigned value = unsigned(m_acc >> (64 - n));
        m_acc <<= n;
        m_count -= n;
        return value;
    }

    // -1 for a code the table does not hold.
    int decode(const HuffmanTable &table)
    {
        if (m_count < 16)
            fill();
        const unsigned next8 = unsigned(m_acc >> 56);
        if (const int length = table.fastLength[next8]) {
            m_acc <<= length;
            m_count -= length;
            return table.fastSymbol[next8];
        }
        const unsigned next16 = unsigned(m_acc >> 48);
        for (int length = 9; length <= 16; ++length) {
            const int code = int(next16 >> (16 - length));
            if (code <= table.maxCode[size_t(length)]) {
                m_acc <<= length;
                m_count -= length;
                const int index = table.valueOffset[size_t(length)] + code;
                return index >= 0 && index < 256 ? table.values[size_t(index)] : -1;
            }
        }
        return -1;
    }

    // True when every bit read was data.
    bool intact() const { return m_padding <= m_count; }

    // At the end of an interval or scan: only the padding of the last byte may be left, and
    // the data must stop at a marker.
    bool atMarker()
    {
        fill();
        return intact() && m_count - m_padding < 8 && m_marker;
    }

    // Steps over the restart marker that must come next, then reads on from scratch.
    bool restart(int number)
    {
        if (!atMarker())
            return false;
        const uint8_t *p = m_p;
        while (p + 1 < m_end && p[1] == 0xFF)
            ++p;
        if (p + 1 >= m_end || p[1] != 0xD0 + number)
            return false;
        m_p = p + 2;
        m_acc = 0;
        m_count = 0;
        m_padding = 0;
        m_marker = false;
        return true;
    }

    // Where the marker after the data lies (valid after atMarker()).
    const uint8_t *position() const { return m_p; }

private:
    void fill()
    {
        while (m_count <= 56) {
            unsigned byte = 0;
            bool real = false;
            if (!m_marker && m_p < m_end) {
                byte = *m_p;
                if (byte != 0xFF) {
                    ++m_p;
                    real = true;
                } else if (m_p + 1 < m_end && m_p[1] == 0x00) {
                    m_p += 2;
                    real = true;
                } else {
                    m_marker = true;
                    byte = 0;
                }
            }
            if (!real)
                m_padding += 8;
            m_acc |= uint64_t(byte) << (56 - m_count);
            m_count += 8;
        }
    }

    const uint8_t *m_p;
    const uint8_t *m_end;
    uint64_t m_acc = 0; // next bits at the top
    int m_count = 0;    // bits in m_acc
    int m_padding = 0;  // of them, zeros added past the data (always the last ones)
    bool m_marker = false;
};

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int q0 = 1;
    int width = 0;  // blocks that hold picture
    int height = 0;
    int stride = 0; // blocks per row of the grid, padded to whole MCUs
    std::vector<int16_t> dc; // one value a block: the bulk of what the reader holds
    int al = -1; // bit position the DC is known down to; -1 before its first scan
    int prediction = 0;
    int table = 0;
};

struct Frame {
    int width = 0;
    int height = 0;
    int hmax = 1;
    int vmax = 1;
    int mcusX = 0;
    int mcusY = 0;
    std::vector<Component> components;
};

int extend(unsigned value, int size)
{
    return value < (1u << (size - 1)) ? int(value) - (1 << size) + 1 : int(value);
}

// One DC scan (first pass or refinement) of the listed components; p is left at the marker
// after its data.
bool decodeDcScan(const uint8_t *&p, const uint8_t *end, Frame &frame, const std::vector<int> &inScan, int ah,
                  int al, int restartInterval, const std::array<HuffmanTable, 4> &tables)
{
    for (const int ci : inScan) {
        Component &c = frame.components[size_t(ci)];
        if (ah == 0 ? c.al != -1 || !tables[size_t(c.table)].defined : c.al != ah || al != ah - 1)
            return false;
        c.prediction = 0;
    }
    if (al > 13)
        return false;
    BitReader reader(p, end);
    const bool single = inScan.size() == 1;
    const Component &first = frame.components[size_t(inScan[0])];
    const qint64 units = single ? qint64(first.width) * first.height : qint64(frame.mcusX) * frame.mcusY;
    int restarts = 0;
    const auto block = [&](Component &c, int bx, int by) {
        int16_t &value = c.dc[size_t(by) * size_t(c.stride) + size_t(bx)];
        if (ah != 0) {
            if (reader.bits(1))
                value = int16_t(value | (1 << al));
            return true;
        }
        const int size = reader.decode(tables[size_t(c.table)]);
        if (size < 0 || size > 11)
            return false;
        c.prediction += size == 0 ? 0 : extend(reader.bits(size), size);
        if (c.prediction <= -ValueLimit || c.prediction >= ValueLimit)
            return false;
        const int shifted = c.prediction * (1 << al);
        if (shifted < -ValueLimit || shifted >= ValueLimit)
            return false;
        value = int16_t(shifted);
        return true;
    };
    for (qint64 u = 0; u < units; ++u) {
        if (restartInterval > 0 && u > 0 && u % restartInterval == 0) {
            if (!reader.restart(restarts++ & 7))
                return false;
            for (const int ci : inScan)
                frame.components[size_t(ci)].prediction = 0;
        }
        if (single) {
            Component &c = frame.components[size_t(inScan[0])];
            if (!block(c, int(u % c.width), int(u / c.width)))
                return false;
            continue;
        }
        const int mx = int(u % frame.mcusX);
        const int my = int(u / frame.mcusX);
        for (const int ci : inScan) {
            Component &c = frame.components[size_t(ci)];
            for (int y = 0; y < c.v; ++y)
                for (int x = 0; x < c.h; ++x)
                    if (!block(c, mx * c.h + x, my * c.v + y))
                        return false;
        }
    }
    if (!reader.atMarker())
        return false;
    p = reader.position();
    for (const int ci : inScan)
        frame.components[size_t(ci)].al = al;
    return true;
}

uint8_t clampSample(qint64 v)
{
    return uint8_t(std::clamp<qint64>(v, 0, 255));
}

// The component's samples at output size: each block's DC as one sample (libjpeg's 1-point
// IDCT), then, for subsampled components, a triangle filter up to the output.
std::vector<uint8_t> componentPlane(const Component &c, const Frame &frame, int outWidth, int outHeight)
{
    std::vector<uint8_t> samples(size_t(c.width) * size_t(c.height));
    for (int by = 0; by < c.height; ++by)
        for (int bx = 0; bx < c.width; ++bx) {
            const qint64 dequantized = qint64(c.dc[size_t(by) * size_t(c.stride) + size_t(bx)]) * c.q0;
            samples[size_t(by) * size_t(c.width) + size_t(bx)] = clampSample(((dequantized + 4) >> 3) + 128);
        }
    const int rh = frame.hmax / c.h;
    const int rv = frame.vmax / c.v;
    if (rh == 1 && rv == 1 && c.width >= outWidth && c.height >= outHeight) {
        std::vector<uint8_t> plane(size_t(outWidth) * size_t(outHeight));
        for (int y = 0; y < outHeight; ++y)
            std::memcpy(plane.data() + size_t(y) * size_t(outWidth), samples.data() + size_t(y) * size_t(c.width),
                        size_t(outWidth));
        return plane;
    }
    // Weights four times over per direction: 3 near + 1 far when doubling, 4 otherwise.
    const auto tap = [](int out, int ratio, int last, int &near, int &far) {
        near = std::min(out / ratio, last);
        far = near;
        if (ratio == 2)
            far = std::clamp(out % 2 == 0 ? near - 1 : near + 1, 0, last);
    };
    std::vector<uint16_t> rows(size_t(outWidth) * size_t(c.height)); // at most 4 * 255
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < outWidth; ++x) {
            int near = 0, far = 0;
            tap(x, rh, c.width - 1, near, far);
            const uint8_t *row = samples.data() + size_t(y) * size_t(c.width);
            rows[size_t(y) * size_t(outWidth) + size_t(x)] = uint16_t(rh == 2 ? 3 * row[near] + row[far] : 4 * row[near]);
        }
    std::vector<uint8_t> plane(size_t(outWidth) * size_t(outHeight));
    for (int y = 0; y < outHeight; ++y) {
        int near = 0, far = 0;
        tap(y, rv, c.height - 1, near, far);
        const uint16_t *a = rows.data() + size_t(near) * size_t(outWidth);
        const uint16_t *b = rows.data() + size_t(far) * size_t(outWidth);
        uint8_t *out = plane.data() + size_t(y) * size_t(outWidth);
        for (int x = 0; x < outWidth; ++x)
            out[x] = uint8_t(((rv == 2 ? 3 * a[x] + b[x] : 4 * a[x]) + 8) >> 4);
    }
    return plane;
}

// libjpeg's fixed-point YCbCr to RGB, so full-resolution pictures match its output exactly.
struct YccTables {
    std::array<int, 256> crR{}, cbB{}, crG{}, cbG{};
    YccTables()
    {
        constexpr int ScaleBits = 16;
        constexpr qint64 OneHalf = qint64(1) << (ScaleBits - 1);
        const auto fix = [](double x) { return qint64(x * (1 << ScaleBits) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const qint64 x = i - 128;
            crR[size_t(i)] = int((fix(1.40200) * x + OneHalf) >> ScaleBits);
            cbB[size_t(i)] = int((fix(1.77200) * x + OneHalf) >> ScaleBits);
            crG[size_t(i)] = int(-fix(0.71414) * x);
            cbG[size_t(i)] = int(-fix(0.34414) * x + OneHalf);
        }
    }
};

bool parseHuffmanTables(const uint8_t *p, const uint8_t *end, std::array<HuffmanTable, 4> &dcTables)
{
    while (p < end) {
        if (end - p < 17)
            return false;
        const int tableClass = p[0] >> 4;
        const int id = p[0] & 15;
        if (tableClass > 1 || id > 3)
            return false;
        int total = 0;
        for (int i = 1; i <= 16; ++i)
            total += p[i];
        if (total > 256 || end - p < 17 + total)
            return false;
        if (tableClass == 0 && !buildTable(dcTables[size_t(id)], p + 1, p + 17, total))
            return false;
        p += 17 + total;
    }
    return true;
}

bool isGrey(const jpeg_decompress_struct &header)
{
    return header.jpeg_color_space == JCS_GRAYSCALE && header.num_components == 1;
}

} // namespace

bool handlesDcScans(const jpeg_decompress_struct &header)
{
    const J_COLOR_SPACE space = header.jpeg_color_space;
    const bool colour = (space == JCS_YCbCr || space == JCS_RGB) && header.num_components == 3;
    if (!header.progressive_mode || header.arith_code || header.data_precision != 8 || !(isGrey(header) || colour))
        return false;
    for (int ci = 0; ci < header.num_components; ++ci) {
        const jpeg_component_info &info = header.comp_info[ci];
        if (header.max_h_samp_factor % info.h_samp_factor != 0 || header.max_v_samp_factor % info.v_samp_factor != 0)
            return false;
    }
    return true;
}

qint64 dcScansBytes(const jpeg_decompress_struct &header)
{
    const bool grey = isGrey(header);
    const qint64 width = header.image_width;
    const qint64 height = header.image_height;
    const int hmax = header.max_h_samp_factor;
    const int vmax = header.max_v_samp_factor;
    const qint64 mcusX = (width + 8 * hmax - 1) / (8 * hmax);
    const qint64 mcusY = (height + 8 * vmax - 1) / (8 * vmax);
    const qint64 outPixels = ((width + 7) / 8) * ((height + 7) / 8);
    qint64 blocks = 0;
    qint64 largestPlaneWork = 0;
    for (int ci = 0; ci < header.num_components; ++ci) {
        const jpeg_component_info &info = header.comp_info[ci];
        const qint64 h = grey ? 1 : info.h_samp_factor;
        const qint64 v = grey ? 1 : info.v_samp_factor;
        const qint64 blocksWide = ((width * info.h_samp_factor + hmax - 1) / hmax + 7) / 8;
        const qint64 blocksHigh = ((height * info.v_samp_factor + vmax - 1) / vmax + 7) / 8;
        blocks += grey ? blocksWide * blocksHigh : mcusX * h * mcusY * v;
        // While a plane is made: its samples, the rows filtered across, the plane itself.
        largestPlaneWork = std::max(largestPlaneWork, blocksWide * blocksHigh
                                        + qint64(sizeof(uint16_t)) * ((width + 7) / 8) * blocksHigh + outPixels);
    }
    return qint64(sizeof(int16_t)) * blocks + qint64(header.num_components) * outPixels + largestPlaneWork;
}

namespace {

// The block grid of every component, from libjpeg's header; nothing for a layout the reader
// does not handle.
std::optional<Frame> frameOf(const jpeg_decompress_struct &header)
{
    const bool grey = isGrey(header);
    Frame frame;
    frame.width = int(header.image_width);
    frame.height = int(header.image_height);
    frame.hmax = header.max_h_samp_factor;
    frame.vmax = header.max_v_samp_factor;
    frame.mcusX = (frame.width + 8 * frame.hmax - 1) / (8 * frame.hmax);
    frame.mcusY = (frame.height + 8 * frame.vmax - 1) / (8 * frame.vmax);
    for (int ci = 0; ci < header.num_components; ++ci) {
        const jpeg_component_info &info = header.comp_info[ci];
        const JQUANT_TBL *quant = info.quant_tbl_no >= 0 && info.quant_tbl_no < NUM_QUANT_TBLS
            ? header.quant_tbl_ptrs[info.quant_tbl_no]
            : nullptr;
        if (quant == nullptr || frame.hmax % info.h_samp_factor != 0 || frame.vmax % info.v_samp_factor != 0)
            return std::nullopt;
        Component c;
        c.id = info.component_id;
        // A single component is always sent block by block, whatever its factors say.
        c.h = grey ? 1 : info.h_samp_factor;
        c.v = grey ? 1 : info.v_samp_factor;
        c.q0 = quant->quantval[0];
        const int sampledWidth = (frame.width * info.h_samp_factor + frame.hmax - 1) / frame.hmax;
        const int sampledHeight = (frame.height * info.v_samp_factor + frame.vmax - 1) / frame.vmax;
        c.width = (sampledWidth + 7) / 8;
        c.height = (sampledHeight + 7) / 8;
        c.stride = grey ? c.width : frame.mcusX * c.h;
        c.dc.assign(size_t(c.stride) * size_t(grey ? c.height : frame.mcusY * c.v), 0);
        frame.components.push_back(std::move(c));
    }
    if (grey)
        frame.hmax = frame.vmax = 1;

    return frame;
}

// The picture at 1/8 from every block's DC term.
std::optional<QImage> imageOf(const Frame &frame, const jpeg_decompress_struct &header)
{
    const J_COLOR_SPACE space = header.jpeg_color_space;
    const bool grey = isGrey(header);
    const int outWidth = (frame.width + 7) / 8;
    const int outHeight = (frame.height + 7) / 8;
    QImage image(outWidth, outHeight, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    std::vector<std::vector<uint8_t>> planes;
    for (const Component &c : frame.components)
        planes.push_back(componentPlane(c, frame, outWidth, outHeight));
    static const YccTables ycc;
    for (int y = 0; y < outHeight; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        const size_t row = size_t(y) * size_t(outWidth);
        for (int x = 0; x < outWidth; ++x) {
            const size_t i = row + size_t(x);
            if (grey) {
                const int g = planes[0][i];
                out[x] = qRgb(g, g, g);
            } else if (space == JCS_RGB) {
                out[x] = qRgb(planes[0][i], planes[1][i], planes[2][i]);
            } else {
                const int l = planes[0][i], cb = planes[1][i], cr = planes[2][i];
                out[x] = qRgb(clampSample(l + ycc.crR[size_t(cr)]),
                              clampSample(l + ((ycc.cbG[size_t(cb)] + ycc.crG[size_t(cr)]) >> 16)),
                              clampSample(l + ycc.cbB[size_t(cb)]));
            }
        }
    }
    return image;
}

} // namespace

std::optional<QImage> decodeDcScans(const QByteArray &bytes, const jpeg_decompress_struct &header)
{
    if (!handlesDcScans(header))
        return std::nullopt;

    std::optional<Frame> found = frameOf(header);
    if (!found)
        return std::nullopt;
    Frame &frame = *found;

    JpegSegments walk(bytes);
    JpegSegments::Segment current;
    const uint8_t *const end = walk.streamEnd();
    std::array<HuffmanTable, 4> dcTables;
    int restartInterval = 0;
    int scans = 0;
    for (;;) {
        const JpegSegments::Step step = walk.next(current);
        if (step == JpegSegments::Step::Broken)
            return std::nullopt;
        if (step == JpegSegments::Step::End)
            break;
        const int marker = current.marker;
        const int length = current.length;
        const uint8_t *segment = current.payload;
        const uint8_t *segmentEnd = current.end;
        switch (marker) {
        case 0xDC: // a height given after the first scan
            return std::nullopt;
        case 0xC4:
            if (!parseHuffmanTables(segment, segmentEnd, dcTables))
                return std::nullopt;
            continue;
        case 0xDB:
            // Tables in force when each component's first scan began are libjpeg's concern.
            if (scans > 0)
                return std::nullopt;
            continue;
        case 0xDD:
            if (length != 4)
                return std::nullopt;
            restartInterval = (segment[0] << 8) | segment[1];
            continue;
        case 0xDA: break;
        default: continue;
        }

        if (++scans > MaxScans)
            return std::nullopt;
        const std::optional<JpegSegments::ScanHeader> scan = JpegSegments::scanHeader(current);
        if (!scan)
            return std::nullopt;
        std::vector<int> inScan;
        for (int k = 0; k < scan->count; ++k) {
            const int id = scan->ids[size_t(k)];
            const auto found = std::find_if(frame.components.begin(), frame.components.end(),
                                            [id](const Component &c) { return c.id == id; });
            const int index = int(found - frame.components.begin());
            if (found == frame.components.end() || std::find(inScan.begin(), inScan.end(), index) != inScan.end())
                return std::nullopt;
            found->table = scan->tables[size_t(k)] >> 4;
            if (found->table > 3)
                return std::nullopt;
            inScan.push_back(index);
        }
        const int ss = scan->ss;
        const int se = scan->se;
        const int ah = scan->ah;
        const int al = scan->al;
        if (ss == 0) {
            const uint8_t *p = walk.position();
            if (se != 0 || !decodeDcScan(p, end, frame, inScan, ah, al, restartInterval, dcTables))
                return std::nullopt;
            walk.setPosition(p);
            continue;
        }
        // An AC scan is stepped over.
        if (!walk.skipScanData())
            return std::nullopt;
    }
    // A DC short of its last bit is what a file cut short (its end marker put back) leaves;
    // libjpeg then reads the whole stream and judges it.
    if (std::any_of(frame.components.begin(), frame.components.end(), [](const Component &c) { return c.al != 0; }))
        return std::nullopt;

    return imageOf(frame, header);
}

namespace {

// The 1/8 picture of a header's blocks, their DC terms handed over by fill(ci, row, dc, columns).
template <typename Fill>
std::optional<QImage> dcImageOf(const jpeg_decompress_struct &header, Fill &&fill)
{
    const bool colour = (header.jpeg_color_space == JCS_YCbCr || header.jpeg_color_space == JCS_RGB)
        && header.num_components == 3;
    if (header.data_precision != 8 || !(isGrey(header) || colour))
        return std::nullopt;
    std::optional<Frame> found = frameOf(header);
    if (!found)
        return std::nullopt;
    for (int ci = 0; ci < header.num_components; ++ci) {
        Component &c = found->components[size_t(ci)];
        const jpeg_component_info &info = header.comp_info[ci];
        const JDIMENSION rows = std::min<JDIMENSION>(info.height_in_blocks, JDIMENSION(c.dc.size() / size_t(c.stride)));
        const JDIMENSION columns = std::min<JDIMENSION>(info.width_in_blocks, JDIMENSION(c.stride));
        for (JDIMENSION by = 0; by < rows; ++by)
            fill(ci, by, c.dc.data() + size_t(by) * size_t(c.stride), columns);
    }
    return imageOf(*found, header);
}

} // namespace

std::optional<QImage> dcImage(const jpeg_decompress_struct &header, const std::vector<DcPlane> &planes)
{
    if (planes.size() != size_t(header.num_components))
        return std::nullopt;
    return dcImageOf(header, [&](int ci, JDIMENSION by, int16_t *dc, JDIMENSION columns) {
        const JDIMENSION stride = header.comp_info[ci].width_in_blocks;
        const JCOEF *from = planes[size_t(ci)].data() + size_t(by) * stride;
        std::copy(from, from + columns, dc);
    });
}

} // namespace JpegDecoder
