#include "core/jpeg/JpegRequantizer.h"

#include "core/jpeg/JpegDcScans.h"
#include "core/jpeg/JpegDecompressor.h"
#include "core/jpeg/JpegWriter.h"
#include "core/DecodeLimits.h"
#include "core/Messages.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JpegRequantizer {

using JpegDecoder::DcPlane;

namespace {

// The blocks of every component, padded to whole MCUs as libjpeg stores them for transcoding.
qint64 coefficientBlocks(j_decompress_ptr cinfo)
{
    qint64 blocks = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info &c = cinfo->comp_info[ci];
        const qint64 blocksWide = (qint64(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
        const qint64 blocksHigh = (qint64(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
        blocks += blocksWide * blocksHigh;
    }
    return blocks;
}

// Every quantised coefficient of the frame, as libjpeg reads it for transcoding, with its
// tables and the entropy decoder's state.
qint64 coefficientBytes(j_decompress_ptr cinfo)
{
    return 2 * 1024 * 1024 + coefficientBlocks(cinfo) * qint64(sizeof(JBLOCK));
}

// The re-encoded stream is allowed the source's bytes and two a block: its buffer grows by
// doubling and is copied out once.
qint64 requantizedOutputBytes(j_decompress_ptr cinfo, qint64 streamBytes)
{
    return 3 * (streamBytes + 2 * coefficientBlocks(cinfo) + 64 * 1024);
}

// Everything Coefficients holds: the coefficients, the DC terms kept of them and the picture
// made from those, the re-encoded stream.
qint64 transcodeBytes(j_decompress_ptr cinfo, qint64 streamBytes)
{
    const qint64 dcPicture = 4 * qint64((cinfo->image_width + 7) / 8) * ((cinfo->image_height + 7) / 8);
    const qint64 dcTerms = qint64(sizeof(JCOEF)) * coefficientBlocks(cinfo);
    return coefficientBytes(cinfo) + dcTerms + dcPicture + JpegDecoder::dcScansBytes(*cinfo)
        + requantizedOutputBytes(cinfo, streamBytes);
}

// Reads the header of a stream for transcoding.
bool prepareCoefficients(JpegDecompressor &d)
{
    return d.run([&] {
        d.create();
        jpeg_read_header(&d.cinfo, TRUE);
    });
}

} // namespace

namespace {

// Owns a compressor that shares a decompressor's error manager, so one run() catches both.
struct Transcoder {
    explicit Transcoder(j_decompress_ptr source)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = source->err;
    }
    ~Transcoder()
    {
        jpeg_destroy_compress(&cinfo);
        std::free(output);
    }
    Transcoder(const Transcoder &) = delete;
    Transcoder &operator=(const Transcoder &) = delete;

    jpeg_compress_struct cinfo;
    unsigned char *output = nullptr;
    unsigned long outputSize = 0;
};

// Each coefficient quantised by from[k] again by to[k], rounded to nearest; positions where the
// steps agree keep their value. In double precision a product misses the true quotient by far
// less than any non-tie lies from a rounding boundary (at least 1 / (2 * to[k])), so the
// rounding is exact but for ties, which are as near either way.
//
// Values no 8-bit picture holds (a hostile file's) are clamped to what a baseline or
// progressive scan can send, as a decode would clamp the pixels they make.
class BlockRequantizer {
public:
    BlockRequantizer(const std::array<UINT16, DCTSIZE2> &from, const std::array<UINT16, DCTSIZE2> &to)
    {
        for (int k = 0; k < DCTSIZE2; ++k)
            m_ratio[size_t(k)] = double(from[size_t(k)]) / to[size_t(k)];
    }
    void operator()(JCOEF *block) const
    {
        // Branch-free, so it vectorises: most coefficients are zero and stay zero.
        for (int k = 0; k < DCTSIZE2; ++k)
            block[k] = at(k, block[k]);
    }
    // One coefficient at natural position k.
    JCOEF at(int k, int value) const
    {
        const int magnitude = std::min(int((value < 0 ? -value : value) * m_ratio[size_t(k)] + 0.5), 1023);
        return JCOEF(value < 0 ? -magnitude : magnitude);
    }

private:
    std::array<double, DCTSIZE2> m_ratio{};
};

// How often each symbol of a baseline scan occurs, per Huffman table (0: luma, 1: chroma),
// counted over the coefficients as they will be encoded.
struct SymbolCounts {
    std::array<std::array<long, 257>, 2> dc{};
    std::array<std::array<long, 257>, 2> ac{};
};

int bitLength(int value)
{
    return int(std::bit_width(unsigned(value < 0 ? -value : value)));
}

// Natural position of each coefficient in zigzag order.
constexpr std::array<int, DCTSIZE2> Zigzag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// For each row of a block and each pattern of its eight coefficients that are not zero, their
// bits in zigzag order.
using RowMasks = std::array<std::array<quint64, 256>, 8>;
const RowMasks &zigzagRowMasks()
{
    static const RowMasks masks = [] {
        RowMasks m{};
        std::array<int, DCTSIZE2> zigzagOf{};
        for (int k = 0; k < DCTSIZE2; ++k)
            zigzagOf[size_t(Zigzag[size_t(k)])] = k;
        for (size_t row = 0; row < 8; ++row)
            for (unsigned pattern = 0; pattern < 256; ++pattern)
                for (size_t column = 0; column < 8; ++column)
                    if (pattern & (1u << column))
                        m[row][pattern] |= quint64(1) << zigzagOf[row * 8 + column];
        return m;
    }();
    return masks;
}

// Bit k set where the coefficient k of the block in zigzag order is not zero.
quint64 nonZeroInZigzagOrder(const JCOEF *block, const RowMasks &masks)
{
    quint64 natural = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const auto *at = reinterpret_cast<const __m128i *>(block + 16 * i);
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(at), zero),
                                              _mm_cmpeq_epi16(_mm_loadu_si128(at + 1), zero));
        natural |= quint64(unsigned(_mm_movemask_epi8(zeros)) ^ 0xFFFFu) << (16 * i);
    }
#else
    for (int k = 0; k < DCTSIZE2; ++k)
        natural |= quint64(block[k] != 0) << k;
#endif
    quint64 zigzag = 0;
    for (size_t row = 0; row < 8 && natural != 0; ++row, natural >>= 8)
        if (const unsigned pattern = unsigned(natural & 0xFF))
            zigzag |= masks[row][pattern];
    return zigzag;
}

using QuantTable = std::array<UINT16, DCTSIZE2>;

// The steps a coefficient of each component is requantised from (the source's) and to (the
// asked ones, but none finer than the source's, and at most 255 as a baseline table holds).
struct Requantization {
    std::array<QuantTable, MAX_COMPONENTS> from{};
    std::array<QuantTable, MAX_COMPONENTS> to{};
};

// The tables of quality for luma (0) and chroma (1), as the writer makes them.
std::array<QuantTable, 2> askedTables(j_common_ptr errorSource, int quality)
{
    std::array<QuantTable, 2> asked{};
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = errorSource->err;
    jpeg_create_compress(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (size_t t = 0; t < 2; ++t)
        std::copy(cinfo.quant_tbl_ptrs[t]->quantval, cinfo.quant_tbl_ptrs[t]->quantval + DCTSIZE2, asked[t].begin());
    jpeg_destroy_compress(&cinfo);
    return asked;
}

// Follows the reading of a source's coefficients and, a range of iMCU rows at a time,
// keeps each block's DC term for the 1/8 picture, requantises the block and, for a baseline
// output, counts the symbols its one scan will send. A source read in one scan is so done
// while libjpeg reads it, each row still in the cache; any other once it has been read.
class RowRequantizer : public JpegDecompressor::RowObserver {
public:
    RowRequantizer(int quality, bool countSymbols, bool keepDcTerms)
        : m_quality(quality), m_counting(countSymbols), m_keepingDc(keepDcTerms)
    {
    }

    // Only while libjpeg reads a single scan: its rows are then final as soon as read.
    void arrayRequested(jvirt_barray_ptr array) override
    {
        if (m_requested < MAX_COMPONENTS)
            m_arrays[size_t(m_requested)] = array;
        ++m_requested;
    }
    void rowsRead(j_decompress_ptr cinfo) override
    {
        if (m_requested == cinfo->num_components)
            rows(cinfo, m_arrays.data(), cinfo->input_iMCU_row);
    }

    // Rows up to end (iMCU rows) of the arrays libjpeg reads into; those done already are
    // left alone.
    void rows(j_decompress_ptr cinfo, jvirt_barray_ptr *arrays, JDIMENSION end)
    {
        end = std::min(end, cinfo->total_iMCU_rows);
        if (end <= m_done)
            return;
        if (!m_tablesSet)
            setTables(cinfo);
        const bool interleaved = cinfo->num_components > 1;
        for (int ci = 0; ci < cinfo->num_components; ++ci) {
            const jpeg_component_info &c = cinfo->comp_info[ci];
            const JDIMENSION v = JDIMENSION(c.v_samp_factor);
            if (m_keepingDc)
                keepDcTerms(cinfo, arrays[ci], ci, m_done * v, std::min(end * v, c.height_in_blocks));
            const BlockRequantizer requantize(m_tables.from[size_t(ci)], m_tables.to[size_t(ci)]);
            if (m_counting) {
                const size_t table = ci == 0 ? 0 : 1;
                // A single component is sent block by block, row by row.
                const JDIMENSION first = interleaved ? m_done : m_done * v;
                const JDIMENSION last = interleaved ? end : std::min(end * v, c.height_in_blocks);
                countRows(cinfo, arrays[ci], c, interleaved, first, last, m_lastDc[size_t(ci)], m_counts.dc[table],
                          m_counts.ac[table], requantize);
            } else {
                // Every row libjpeg stores, up to whole MCUs.
                const JDIMENSION stored = (c.height_in_blocks + v - 1) / v * v;
                for (JDIMENSION row = m_done * v; row < std::min(end * v, stored); ++row) {
                    JBLOCKROW blocks = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo),
                                                                         arrays[ci], row, 1, TRUE)[0];
                    for (JDIMENSION b = 0; b < c.width_in_blocks; ++b)
                        requantize(blocks[b]);
                }
            }
        }
        m_done = end;
    }

    const Requantization &tables() const { return m_tables; }
    const SymbolCounts &counts() const { return m_counts; }
    const std::vector<DcPlane> &dcTerms() const { return m_dcTerms; }

private:
    // From the source's own tables, which libjpeg latches as a component's first scan begins,
    // and those of the asked quality. Runs under the source's error trap.
    void setTables(j_decompress_ptr cinfo)
    {
        const std::array<QuantTable, 2> asked = askedTables(reinterpret_cast<j_common_ptr>(cinfo), m_quality);
        for (int ci = 0; ci < cinfo->num_components; ++ci) {
            const JQUANT_TBL *own = cinfo->comp_info[ci].quant_table;
            if (own == nullptr)
                ERREXIT(cinfo, JERR_NO_QUANT_TABLE);
            const QuantTable &steps = asked[ci == 0 ? 0 : 1];
            for (size_t k = 0; k < DCTSIZE2; ++k) {
                m_tables.from[size_t(ci)][k] = own->quantval[k];
                m_tables.to[size_t(ci)][k] = std::min<UINT16>(255, std::max(own->quantval[k], steps[k]));
            }
        }
        m_dcTerms.resize(m_keepingDc ? size_t(cinfo->num_components) : 0);
        for (size_t ci = 0; ci < m_dcTerms.size(); ++ci)
            m_dcTerms[ci].resize(size_t(cinfo->comp_info[ci].width_in_blocks) * cinfo->comp_info[ci].height_in_blocks);
        m_tablesSet = true;
    }

    void keepDcTerms(j_decompress_ptr cinfo, jvirt_barray_ptr array, int ci, JDIMENSION first, JDIMENSION end)
    {
        const JDIMENSION width = cinfo->comp_info[ci].width_in_blocks;
        for (JDIMENSION row = first; row < end; ++row) {
            const JBLOCKROW blocks =
                (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array, row, 1, FALSE)[0];
            JCOEF *dc = m_dcTerms[size_t(ci)].data() + size_t(row) * width;
            for (JDIMENSION b = 0; b < width; ++b)
                dc[b] = blocks[b][0];
        }
    }

    // Counts one component's symbols over rows [first, end) in the order a single baseline
    // scan sends its blocks: by MCU row when the scan interleaves components, else by block
    // row. The blocks an interleaved scan adds past the picture's edge repeat the DC before
    // them and hold no AC: symbols 0 and EOB. Each block is requantised on the way.
    static void countRows(j_decompress_ptr cinfo, jvirt_barray_ptr array, const jpeg_component_info &c,
                          bool interleaved, JDIMENSION first, JDIMENSION end, int &last, std::array<long, 257> &dc,
                          std::array<long, 257> &ac, const BlockRequantizer &requantize)
    {
        const RowMasks &masks = zigzagRowMasks();
        const int h = interleaved ? c.h_samp_factor : 1;
        const int v = interleaved ? c.v_samp_factor : 1;
        // The source's own MCU counts describe its last scan, not the one written.
        const JDIMENSION mcusWide = interleaved
            ? (cinfo->image_width + 8 * JDIMENSION(cinfo->max_h_samp_factor) - 1) / (8 * JDIMENSION(cinfo->max_h_samp_factor))
            : c.width_in_blocks;
        const auto block = [&](JCOEF *b) {
            b[0] = requantize.at(0, b[0]);
            const int diff = b[0] - last;
            last = b[0];
            ++dc[size_t(bitLength(diff))];
            // Only the coefficients that are not zero yet are requantised and counted, found by
            // their bits in zigzag order: a zero stays zero, and most of a block is zero.
            quint64 nonZero = nonZeroInZigzagOrder(b, masks) & ~quint64(1);
            int previous = 0;
            while (nonZero) {
                const int k = std::countr_zero(nonZero);
                nonZero &= nonZero - 1;
                const int at = Zigzag[size_t(k)];
                JCOEF &coefficient = b[at];
                coefficient = requantize.at(at, coefficient);
                if (coefficient == 0)
                    continue; // now part of the next run of zeros
                for (int run = k - previous - 1; run > 15; run -= 16)
                    ++ac[0xF0];
                ++ac[size_t(((k - previous - 1) % 16 << 4) + bitLength(coefficient))];
                previous = k;
            }
            if (previous < DCTSIZE2 - 1)
                ++ac[0];
        };
        for (JDIMENSION my = first; my < end; ++my) {
            JBLOCKARRAY rows = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array,
                                                                  my * JDIMENSION(v), JDIMENSION(v), TRUE);
            for (JDIMENSION mx = 0; mx < mcusWide; ++mx)
                for (int y = 0; y < v; ++y)
                    for (int x = 0; x < h; ++x) {
                        const JDIMENSION bx = mx * JDIMENSION(h) + JDIMENSION(x);
                        const JDIMENSION by = my * JDIMENSION(v) + JDIMENSION(y);
                        if (bx < c.width_in_blocks && by < c.height_in_blocks) {
                            block(rows[y][bx]);
                        } else {
                            ++dc[0];
                            ++ac[0];
                        }
                    }
        }
    }

    int m_quality;
    bool m_counting;
    bool m_keepingDc;
    bool m_tablesSet = false;
    Requantization m_tables;
    SymbolCounts m_counts;
    std::array<int, MAX_COMPONENTS> m_lastDc{};
    std::vector<DcPlane> m_dcTerms;
    std::array<jvirt_barray_ptr, MAX_COMPONENTS> m_arrays{};
    int m_requested = 0;
    JDIMENSION m_done = 0;
};

// The optimal code lengths for the counts, at most 16 bits, no code of all ones (JPEG Annex K.2).
void fillOptimalTable(JHUFF_TBL &table, std::array<long, 257> freq)
{
    std::array<int, 33> bits{};
    std::array<int, 257> codeSize{};
    std::array<int, 257> others;
    others.fill(-1);
    freq[256] = 1; // reserves the all-ones code
    for (;;) {
        int c1 = -1;
        long least = std::numeric_limits<long>::max();
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] != 0 && freq[size_t(i)] <= least) {
                least = freq[size_t(i)];
                c1 = i;
            }
        int c2 = -1;
        least = std::numeric_limits<long>::max();
        for (int i = 0; i <= 256; ++i)
            if (freq[size_t(i)] != 0 && freq[size_t(i)] <= least && i != c1) {
                least = freq[size_t(i)];
                c2 = i;
            }
        if (c2 < 0)
            break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        ++codeSize[size_t(c1)];
        while (others[size_t(c1)] >= 0) {
            c1 = others[size_t(c1)];
            ++codeSize[size_t(c1)];
        }
        others[size_t(c1)] = c2;
        ++codeSize[size_t(c2)];
        while (others[size_t(c2)] >= 0) {
            c2 = others[size_t(c2)];
            ++codeSize[size_t(c2)];
        }
    }
    for (int i = 0; i <= 256; ++i)
        if (codeSize[size_t(i)] != 0)
            ++bits[size_t(codeSize[size_t(i)])];
    for (int i = 32; i > 16; --i) {
        while (bits[size_t(i)] > 0) {
            int j = i - 2;
            while (bits[size_t(j)] == 0)
                --j;
            bits[size_t(i)] -= 2;
            ++bits[size_t(i - 1)];
            bits[size_t(j + 1)] += 2;
            --bits[size_t(j)];
        }
    }
    int longest = 16;
    while (bits[size_t(longest)] == 0)
        --longest;
    --bits[size_t(longest)]; // the reserved code
    std::memset(table.bits, 0, sizeof table.bits);
    std::memset(table.huffval, 0, sizeof table.huffval);
    for (int i = 1; i <= 16; ++i)
        table.bits[i] = UINT8(bits[size_t(i)]);
    int p = 0;
    for (int length = 1; length <= 32; ++length)
        for (int symbol = 0; symbol < 256; ++symbol)
            if (codeSize[size_t(symbol)] == length)
                table.huffval[p++] = UINT8(symbol);
    table.sent_table = FALSE;
}

} // namespace

struct Coefficients::State {
    State(const QByteArray &bytes, const QString &path, int quality, bool baseline,
          bool keepDcTerms)
        : source(bytes, path), requantizer(quality, baseline, keepDcTerms), progressive(!baseline)
    {
    }
    JpegDecompressor source;
    RowRequantizer requantizer;
    bool progressive;
    jvirt_barray_ptr *arrays = nullptr;
};

Coefficients::Coefficients(const QByteArray &bytes, const QString &path, int quality, bool progressive,
                           bool keepDcPicture, qint64 limit)
    : m_state(std::make_unique<State>(bytes, path, quality, !progressive, keepDcPicture))
{
    JpegDecompressor &d = m_state->source;
    if (!prepareCoefficients(d))
        d.fail();
    checkLimit(transcodeBytes(&d.cinfo, bytes.size()), limit, path, d.fullSize());
    d.cinfo.mem->max_memory_to_use = long(coefficientBytes(&d.cinfo));
    RowRequantizer &requantizer = m_state->requantizer;
    const bool oneScan = !jpeg_has_multiple_scans(&d.cinfo);
    if (oneScan)
        d.observeRows(&requantizer);
    if (!d.run([&] {
            m_state->arrays = jpeg_read_coefficients(&d.cinfo);
            if (m_state->arrays != nullptr)
                requantizer.rows(&d.cinfo, m_state->arrays, d.cinfo.total_iMCU_rows);
        })
        || m_state->arrays == nullptr)
        d.fail();
}

Coefficients::~Coefficients() = default;

QImage Coefficients::dcPicture() const
{
    std::optional<QImage> image = JpegDecoder::dcImage(m_state->source.cinfo, m_state->requantizer.dcTerms());
    return image ? std::move(*image) : QImage();
}

QByteArray Coefficients::write()
{
    JpegDecompressor &d = m_state->source;
    j_decompress_ptr source = &d.cinfo;
    Transcoder t(source);
    j_compress_ptr cinfo = &t.cinfo;
    const Requantization &tables = m_state->requantizer.tables();
    const bool written = d.run([&] {
        jpeg_create_compress(cinfo);
        jpeg_mem_dest(cinfo, &t.output, &t.outputSize);
        jpeg_copy_critical_parameters(source, cinfo);
        for (int ci = 0; ci < source->num_components; ++ci) {
            int slot = ci;
            for (int earlier = 0; earlier < ci; ++earlier)
                if (tables.to[size_t(earlier)] == tables.to[size_t(ci)]) {
                    slot = earlier;
                    break;
                }
            if (slot == ci) {
                if (cinfo->quant_tbl_ptrs[slot] == nullptr)
                    cinfo->quant_tbl_ptrs[slot] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(cinfo));
                std::copy(tables.to[size_t(ci)].begin(), tables.to[size_t(ci)].end(), cinfo->quant_tbl_ptrs[slot]->quantval);
                cinfo->quant_tbl_ptrs[slot]->sent_table = FALSE;
            }
            cinfo->comp_info[ci].quant_tbl_no = slot;
        }
        if (m_state->progressive) {
            cinfo->optimize_coding = TRUE;
            jpeg_simple_progression(cinfo);
        } else {
            // Optimal tables from the counts taken as the blocks were requantised, rather than
            // from a second pass of libjpeg's over every block.
            cinfo->optimize_coding = FALSE;
            const SymbolCounts &counts = m_state->requantizer.counts();
            const bool interleaved = source->num_components > 1;
            for (int t = 0; t < (interleaved ? 2 : 1); ++t) {
                for (JHUFF_TBL **slot : {&cinfo->dc_huff_tbl_ptrs[t], &cinfo->ac_huff_tbl_ptrs[t]})
                    if (*slot == nullptr)
                        *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
                fillOptimalTable(*cinfo->dc_huff_tbl_ptrs[t], counts.dc[size_t(t)]);
                fillOptimalTable(*cinfo->ac_huff_tbl_ptrs[t], counts.ac[size_t(t)]);
            }
            for (int ci = 0; ci < source->num_components; ++ci) {
                cinfo->comp_info[ci].dc_tbl_no = ci == 0 ? 0 : 1;
                cinfo->comp_info[ci].ac_tbl_no = ci == 0 ? 0 : 1;
            }
        }
        jpeg_write_coefficients(cinfo, m_state->arrays);
        jpeg_finish_compress(cinfo);
    });
    if (!written) {
        char message[JMSG_LENGTH_MAX] = {};
        (*source->err->format_message)(reinterpret_cast<j_common_ptr>(source), message);
        throw Failure(InternalError,
                      Texts::withDetail(Failure::standardDescription(InternalError), QString::fromLocal8Bit(message)),
                      writerSource());
    }
    return QByteArray(reinterpret_cast<const char *>(t.output), qsizetype(t.outputSize));
}

qint64 requantizeJpegBytes(const QByteArray &header, qint64 streamBytes, const QString &path)
{
    JpegDecompressor d(header, path);
    if (!prepareCoefficients(d))
        d.fail();
    return transcodeBytes(&d.cinfo, streamBytes);
}

} // namespace JpegRequantizer
