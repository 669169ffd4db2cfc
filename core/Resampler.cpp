#include "core/Resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

// TW_RESAMPLER_PORTABLE builds the plain C++ paths alone, for checking them against the others.
#if defined(__SSE2__) && !defined(TW_RESAMPLER_PORTABLE)
#define TW_RESAMPLER_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(TW_RESAMPLER_PORTABLE)
#include <immintrin.h>
#define TW_RESAMPLER_AVX2 1
#endif

namespace {

constexpr double Lobes = 3;
// Weights are fixed-point with WeightBits fraction bits; rows between the two passes keep
// RowBits fraction bits in 16 bits, enough for the filter's overshoot past 0 and 255.
constexpr int WeightBits = 14;
constexpr int RowBits = 6;
constexpr int AcrossShift = WeightBits - RowBits;
constexpr int DownShift = WeightBits + RowBits;

// The kernel sampled finely once; weights are rounded to 14 bits, far coarser than the
// sampling's error.
constexpr int KernelSteps = 1024;

double lanczosExact(double x)
{
    if (x < 1e-12)
        return 1;
    const double px = std::numbers::pi * x;
    return Lobes * std::sin(px) * std::sin(px / Lobes) / (px * px);
}

double lanczos(double x)
{
    static const std::vector<double> table = [] {
        std::vector<double> values(std::size_t(Lobes * KernelSteps) + 2, 0.0);
        for (std::size_t i = 0; i + 1 < values.size(); ++i)
            values[i] = lanczosExact(double(i) / KernelSteps);
        return values;
    }();
    const double at = std::abs(x) * KernelSteps;
    if (at >= Lobes * KernelSteps)
        return 0;
    const std::size_t i = std::size_t(at);
    const double t = at - double(i);
    return table[i] + (table[i + 1] - table[i]) * t;
}

// For every output pixel along one axis: the first source pixel it reads, how many, and their
// weights (stride apart), summing to exactly 1 << WeightBits.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int16_t> weights;
    int stride = 0;
};

// in source pixels span extent (which a partial last box makes less than in) and become out.
Taps tapsFor(int in, double extent, int out)
{
    const double scale = extent / out;
    const double widen = std::max(scale, 1.0);
    const double support = Lobes * widen;
    Taps taps;
    taps.stride = int(2 * support) + 2;
    taps.first.resize(out);
    taps.count.resize(out);
    taps.weights.assign(std::size_t(out) * taps.stride, 0);
    std::vector<double> exact(taps.stride);
    for (int i = 0; i < out; ++i) {
        // Pixel centres lie at half steps, on both sides.
        const double centre = (i + 0.5) * scale;
        int lo = std::max(int(centre - support + 0.5), 0);
        int hi = std::min(int(centre + support + 0.5), in);
        lo = std::min(lo, in - 1);
        hi = std::clamp(hi, lo + 1, lo + taps.stride);
        double sum = 0;
        for (int k = 0; k < hi - lo; ++k) {
            exact[k] = lanczos((lo + k + 0.5 - centre) / widen);
            sum += exact[k];
        }
        std::int16_t *w = &taps.weights[std::size_t(i) * taps.stride];
        int total = 0;
        int largest = 0;
        for (int k = 0; k < hi - lo; ++k) {
            w[k] = std::int16_t(std::clamp(std::lround(exact[k] / sum * (1 << WeightBits)), -16384L, 16384L));
            total += w[k];
            if (w[k] > w[largest])
                largest = k;
        }
        // What rounding left over goes to the heaviest tap, so flat areas stay exactly flat.
        w[largest] = std::int16_t(w[largest] + (1 << WeightBits) - total);
        taps.first[i] = lo;
        taps.count[i] = hi - lo;
    }
    return taps;
}

enum class Axis { Across, Down };

// The taps of the last picture this thread filtered along axis, made again only for another
// size: photos of one camera, or thousands of small files, all share them, and making them
// cost as much as a tenth of filtering a small picture.
const Taps &knownTaps(Axis axis, int in, double extent, int out)
{
    struct Known {
        int in = -1;
        double extent = -1;
        int out = -1;
        Taps taps;
    };
    thread_local Known known[2];
    Known &last = known[axis == Axis::Across ? 0 : 1];
    if (last.in != in || last.extent != extent || last.out != out) {
        last.taps = tapsFor(in, extent, out);
        last.in = in;
        last.extent = extent;
        last.out = out;
    }
    return last.taps;
}

// A reduction by whole boxes of fx x fy pixels (a partial box at the right and bottom edges
// averages what it holds): cheap, and leaves the filter a ratio at which it costs little.
QImage boxReduced(const QImage &source, int fx, int fy)
{
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    const int width = (sourceWidth + fx - 1) / fx;
    const int height = (sourceHeight + fy - 1) / fy;
    QImage target(width, height, QImage::Format_RGB32);
    if (target.isNull())
        return target;
    std::vector<std::uint32_t> sums(3 * std::size_t(sourceWidth));
    for (int y = 0; y < height; ++y) {
        const int top = y * fy;
        const int rows = std::min(fy, sourceHeight - top);
        std::fill(sums.begin(), sums.end(), 0);
        for (int r = 0; r < rows; ++r) {
            const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(top + r));
            for (int x = 0; x < sourceWidth; ++x) {
                sums[3 * x] += qRed(line[x]);
                sums[3 * x + 1] += qGreen(line[x]);
                sums[3 * x + 2] += qBlue(line[x]);
            }
        }
        QRgb *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int left = x * fx;
            const int columns = std::min(fx, sourceWidth - left);
            const std::uint32_t n = std::uint32_t(rows * columns);
            std::uint32_t r = 0, g = 0, b = 0;
            for (int c = left; c < left + columns; ++c) {
                r += sums[3 * c];
                g += sums[3 * c + 1];
                b += sums[3 * c + 2];
            }
            out[x] = qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
        }
    }
    return target;
}

// The taps of one axis as rows of weights padded with zeros to a multiple of eight, so a
// dot product can always read whole groups of eight.
int paddedStride(const Taps &taps)
{
    return (taps.stride + 7) / 8 * 8;
}

std::vector<std::int16_t> paddedWeights(const Taps &taps)
{
    const int stride = paddedStride(taps);
    std::vector<std::int16_t> padded(taps.first.size() * std::size_t(stride), 0);
    for (std::size_t i = 0; i < taps.first.size(); ++i)
        std::copy_n(&taps.weights[i * taps.stride], taps.count[i], &padded[i * stride]);
    return padded;
}

std::int16_t toRow(std::int32_t sum)
{
    const std::int32_t value = (sum + (1 << (AcrossShift - 1))) >> AcrossShift;
    return std::int16_t(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
}

int toByte(std::int32_t sum)
{
    return std::clamp((sum + (1 << (DownShift - 1))) >> DownShift, 0, 255);
}

#if defined(TW_RESAMPLER_SSE2)
// Eight taps of one plane against their weights, in four sums of two.
inline __m128i term(const std::int16_t *plane, __m128i weight)
{
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(plane)), weight);
}
#endif

#if defined(TW_RESAMPLER_AVX2)
constexpr int MostPairs = 64;

// The down pass's weights of one output row as pairs (the second of the last 0 when count is
// odd), each pair in every 32 bits of a vector: the number of pairs, or -1 when there are more
// than MostPairs (then the narrower paths filter the row).
__attribute__((target("avx2"))) int rowPairWeights(const std::int16_t *w, int count, __m256i weights[MostPairs])
{
    const int pairs = (count + 1) / 2;
    if (pairs > MostPairs)
        return -1;
    for (int p = 0; p < pairs; ++p) {
        const int k = 2 * p;
        const std::int16_t second = k + 1 < count ? w[k + 1] : 0;
        weights[p] = _mm256_set1_epi32(int(std::uint16_t(w[k])) | int(std::uint32_t(std::uint16_t(second)) << 16));
    }
    return pairs;
}

// filterDown's pixels from x on eight at a time, where the processor has the instructions for
// it; the sums are the same as on the narrower paths. Returns the first pixel it left.
__attribute__((target("avx2"))) int filterDownWide(const QRgb *const *rows, const std::int16_t *w, int count, int width,
                                                   std::int16_t *const planes[3], int x)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(1 << (AcrossShift - 1));
    __m256i weights[MostPairs];
    const int pairs = rowPairWeights(w, count, weights);
    if (pairs < 0)
        return x;
    for (; x + 8 <= width; x += 8) {
        // Each sum holds two pixels, one in each half: 0 and 4, 1 and 5, 2 and 6, 3 and 7.
        __m256i sum[4] = {zero, zero, zero, zero};
        for (int p = 0; p < pairs; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[2 * p] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[2 * p + 1] + x));
            const __m256i a0 = _mm256_unpacklo_epi8(a, zero), a1 = _mm256_unpackhi_epi8(a, zero);
            const __m256i b0 = _mm256_unpacklo_epi8(b, zero), b1 = _mm256_unpackhi_epi8(b, zero);
            sum[0] = _mm256_add_epi32(sum[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, b0), weights[p]));
            sum[1] = _mm256_add_epi32(sum[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, b0), weights[p]));
            sum[2] = _mm256_add_epi32(sum[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(a1, b1), weights[p]));
            sum[3] = _mm256_add_epi32(sum[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(a1, b1), weights[p]));
        }
        for (__m256i &v : sum)
            v = _mm256_srai_epi32(_mm256_add_epi32(v, round), AcrossShift);
        const __m256i t0 = _mm256_unpacklo_epi32(sum[0], sum[1]), t1 = _mm256_unpacklo_epi32(sum[2], sum[3]);
        const __m256i t2 = _mm256_unpackhi_epi32(sum[0], sum[1]), t3 = _mm256_unpackhi_epi32(sum[2], sum[3]);
        const __m256i channels[3] = {_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1),
                                     _mm256_unpacklo_epi64(t2, t3)};
        for (int c = 0; c < 3; ++c) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(channels[c], channels[c]), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(planes[c] + x), _mm256_castsi256_si128(packed));
        }
    }
    return x;
}

bool hasWideFilter()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// A row of pixels split into its blue, green and red bytes.
__attribute__((target("avx2"))) void splitRow(const QRgb *row, int width, std::uint8_t *blue, std::uint8_t *green,
                                              std::uint8_t *red)
{
    // Each lane's four pixels to their blue, green, red and alpha bytes, then the lanes' blues,
    // greens and reds side by side.
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                            13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x));
        const __m256i split = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, gather), order);
        const __m128i blueGreen = _mm256_castsi256_si128(split);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(blue + x), blueGreen);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(green + x), _mm_unpackhi_epi64(blueGreen, blueGreen));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(red + x), _mm256_extracti128_si256(split, 1));
    }
    for (; x < width; ++x) {
        blue[x] = std::uint8_t(qBlue(row[x]));
        green[x] = std::uint8_t(qGreen(row[x]));
        red[x] = std::uint8_t(qRed(row[x]));
    }
}

// One plane's bytes of count rows (and one more, read with weight 0 when count is odd)
// filtered down, thirty-two values at a time; returns the first value it left.
__attribute__((target("avx2"))) int filterDownPlane(const std::uint8_t *const *rows, const std::int16_t *w, int count,
                                                    int width, std::int16_t *plane)
{
    __m256i weights[MostPairs];
    const int pairs = rowPairWeights(w, count, weights);
    if (pairs < 0)
        return 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(1 << (AcrossShift - 1));
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Values 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27, 12-15 and 28-31.
        __m256i sum[4] = {zero, zero, zero, zero};
        for (int p = 0; p < pairs; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[2 * p] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[2 * p + 1] + x));
            const __m256i low = _mm256_unpacklo_epi8(a, b), high = _mm256_unpackhi_epi8(a, b);
            sum[0] = _mm256_add_epi32(sum[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), weights[p]));
            sum[1] = _mm256_add_epi32(sum[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), weights[p]));
            sum[2] = _mm256_add_epi32(sum[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), weights[p]));
            sum[3] = _mm256_add_epi32(sum[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), weights[p]));
        }
        for (__m256i &v : sum)
            v = _mm256_srai_epi32(_mm256_add_epi32(v, round), AcrossShift);
        const __m256i first = _mm256_packs_epi32(sum[0], sum[1]); // 0-7 and 16-23
        const __m256i second = _mm256_packs_epi32(sum[2], sum[3]); // 8-15 and 24-31
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(plane + x), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(plane + x + 16),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    return x;
}

// The source rows the down pass reads, split into planes of bytes as it first reads them and
// kept while the next output rows read them again (each is read by a few): the pass then
// multiplies no alpha, and reads each plane's values as they lie.
class SplitRows {
public:
    // kept: more than the most rows one output row reads.
    SplitRows(const QImage &rgb, int kept)
        : m_rgb(rgb), m_width(rgb.width()), m_held(size_t(kept), -1), m_bytes(size_t(kept) * 3 * size_t(m_width))
    {
    }

    // The count rows from first on (and the last once more) filtered down into planes; returns
    // the first pixel it left.
    int filterDown(int first, int count, const std::int16_t *w, std::int16_t *const planes[3])
    {
        const int kept = int(m_held.size());
        for (std::vector<const std::uint8_t *> &rows : m_rows)
            rows.resize(size_t(count) + 1);
        for (int k = 0; k < count; ++k) {
            const int row = first + k;
            const size_t slot = size_t(row % kept);
            std::uint8_t *blue = m_bytes.data() + slot * 3 * size_t(m_width);
            if (m_held[slot] != row) {
                splitRow(reinterpret_cast<const QRgb *>(m_rgb.constScanLine(row)), m_width, blue, blue + m_width,
                         blue + 2 * m_width);
                m_held[slot] = row;
            }
            for (int c = 0; c < 3; ++c)
                m_rows[c][size_t(k)] = blue + c * m_width;
        }
        int x = 0;
        for (int c = 0; c < 3; ++c) {
            m_rows[c][size_t(count)] = m_rows[c][size_t(count) - 1];
            x = filterDownPlane(m_rows[c].data(), w, count, m_width, planes[c]);
        }
        return x;
    }

private:
    const QImage &m_rgb;
    const int m_width;
    std::vector<int> m_held; // the row each slot holds, or -1
    std::vector<std::uint8_t> m_bytes;
    std::vector<const std::uint8_t *> m_rows[3];
};
#endif

bool pathAvailable(ResamplerPath path)
{
#if defined(TW_RESAMPLER_AVX2)
    if (path == ResamplerPath::Avx2)
        return hasWideFilter();
#endif
#if defined(TW_RESAMPLER_SSE2)
    if (path == ResamplerPath::Sse2)
        return true;
#endif
    return path == ResamplerPath::Plain || path == ResamplerPath::Widest;
}

ResamplerPath widestPath()
{
    for (const ResamplerPath path : {ResamplerPath::Avx2, ResamplerPath::Sse2})
        if (pathAvailable(path))
            return path;
    return ResamplerPath::Plain;
}

std::atomic<ResamplerPath> chosenPath{ResamplerPath::Widest};

ResamplerPath activePath()
{
    const ResamplerPath path = chosenPath.load(std::memory_order_relaxed);
    return path == ResamplerPath::Widest ? widestPath() : path;
}

#if defined(TW_RESAMPLER_SSE2)
// filterDown's pixels from x on four at a time; returns the first pixel it left.
int filterDownNarrow(const QRgb *const *rows, const std::int16_t *w, int count, int width,
                     std::int16_t *const planes[3], int x)
{
    const int pairs = (count + 1) / 2;
    if (pairs > 64)
        return x;
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (AcrossShift - 1));
    __m128i weights[64];
    for (int p = 0; p < pairs; ++p) {
        const int k = 2 * p;
        const std::int16_t second = k + 1 < count ? w[k + 1] : 0;
        weights[p] = _mm_set1_epi32(int(std::uint16_t(w[k])) | int(std::uint32_t(std::uint16_t(second)) << 16));
    }
    for (; x + 4 <= width; x += 4) {
        __m128i sum[4] = {zero, zero, zero, zero}; // a pixel each: blue, green, red, alpha
        for (int p = 0; p < pairs; ++p) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[2 * p] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[2 * p + 1] + x));
            const __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
            const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
            sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), weights[p]));
            sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), weights[p]));
            sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), weights[p]));
            sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), weights[p]));
        }
        for (__m128i &s : sum)
            s = _mm_srai_epi32(_mm_add_epi32(s, round), AcrossShift);
        // Four pixels turned into four planes.
        const __m128i t0 = _mm_unpacklo_epi32(sum[0], sum[1]), t1 = _mm_unpacklo_epi32(sum[2], sum[3]);
        const __m128i t2 = _mm_unpackhi_epi32(sum[0], sum[1]), t3 = _mm_unpackhi_epi32(sum[2], sum[3]);
        const __m128i blue = _mm_unpacklo_epi64(t0, t1), green = _mm_unpackhi_epi64(t0, t1);
        const __m128i red = _mm_unpacklo_epi64(t2, t3);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(planes[0] + x), _mm_packs_epi32(blue, blue));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(planes[1] + x), _mm_packs_epi32(green, green));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(planes[2] + x), _mm_packs_epi32(red, red));
    }
    return x;
}
#endif

// Source rows filtered down into one row of blue, green and red planes, 16 bits a value.
// rows holds count rows and one more (read with weight 0 when count is odd).
// Pixels before x are done already.
void filterDown(const QRgb *const *rows, const std::int16_t *w, int count, int width, std::int16_t *const planes[3],
                [[maybe_unused]] ResamplerPath path, int x)
{
#if defined(TW_RESAMPLER_AVX2)
    if (path == ResamplerPath::Avx2)
        x = filterDownWide(rows, w, count, width, planes, x);
#endif
#if defined(TW_RESAMPLER_SSE2)
    if (path != ResamplerPath::Plain)
        x = filterDownNarrow(rows, w, count, width, planes, x);
#endif
    for (; x < width; ++x) {
        std::int32_t sum[3] = {};
        for (int k = 0; k < count; ++k) {
            const QRgb v = rows[k][x];
            sum[0] += w[k] * std::int32_t(qBlue(v));
            sum[1] += w[k] * std::int32_t(qGreen(v));
            sum[2] += w[k] * std::int32_t(qRed(v));
        }
        for (int c = 0; c < 3; ++c)
            planes[c][x] = toRow(sum[c]);
    }
}

#if defined(TW_RESAMPLER_AVX2)
// filterAcross sixteen taps at a time (the rest eight at a time), where the processor has the
// instructions for it; the sums are the same as on the narrower paths.
__attribute__((target("avx2"))) inline __m256i wideTerm(const std::int16_t *plane, __m256i weight)
{
    return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(plane)), weight);
}

// Eight vectors of eight partial sums each to one vector of their eight totals, in order.
__attribute__((target("avx2"))) inline __m256i totalsOfEight(const __m256i v[8])
{
    const __m256i a = _mm256_hadd_epi32(_mm256_hadd_epi32(v[0], v[1]), _mm256_hadd_epi32(v[2], v[3]));
    const __m256i b = _mm256_hadd_epi32(_mm256_hadd_epi32(v[4], v[5]), _mm256_hadd_epi32(v[6], v[7]));
    return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
}

// One plane's sums for the eight pixels whose taps start at first and whose weights start at
// weights, stride apart. Chunks: the taps' whole groups of sixteen, when known when compiled
// (sixteen taps hold every filter shrinking by up to 2.3); 0 for any stride.
template <int Chunks>
__attribute__((target("avx2"))) inline __m256i acrossEight(const std::int16_t *plane, const int *first,
                                                           const std::int16_t *weights, int stride)
{
    __m256i sums[8];
    // Unrolled, the eight sums stay in registers.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const std::int16_t *w = weights + std::size_t(i) * std::size_t(stride);
        const std::int16_t *from = plane + first[i];
        if constexpr (Chunks > 0) {
            sums[i] = wideTerm(from, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w)));
            for (int k = 16; k < 16 * Chunks; k += 16)
                sums[i] = _mm256_add_epi32(
                    sums[i], wideTerm(from + k, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + k))));
        } else {
            __m256i sum = _mm256_setzero_si256();
            int k = 0;
            for (; k + 16 <= stride; k += 16)
                sum = _mm256_add_epi32(sum,
                                       wideTerm(from + k, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + k))));
            if (k < stride)
                sum = _mm256_add_epi32(
                    sum, _mm256_set_m128i(_mm_setzero_si128(),
                                          term(from + k, _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k)))));
            sums[i] = sum;
        }
    }
    return totalsOfEight(sums);
}

// Eight output pixels from x on, their planes one after the other.
template <int Chunks>
__attribute__((target("avx2"))) inline void acrossEightPixels(const std::int16_t *const planes[3], const Taps &taps,
                                                              const std::int16_t *weights, int stride, int x, QRgb *out)
{
    const __m256i round = _mm256_set1_epi32(1 << (DownShift - 1));
    const int *first = taps.first.data() + x;
    const std::int16_t *w = weights + std::size_t(x) * std::size_t(stride);
    __m256i c[3];
    for (int p = 0; p < 3; ++p)
        c[p] = _mm256_srai_epi32(_mm256_add_epi32(acrossEight<Chunks>(planes[p], first, w, stride), round), DownShift);
    // Blue 0-3, green 0-3, red 0-3 and alpha 0-3 in each lane, turned into four pixels.
    const __m256i toPixels = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                              9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], _mm256_set1_epi32(255)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_shuffle_epi8(bytes, toPixels));
}

__attribute__((target("avx2"))) void filterAcrossWide(const std::int16_t *const planes[3], const Taps &taps,
                                                      const std::int16_t *weights, int stride, QRgb *out)
{
    const int width = int(taps.first.size());
    const __m128i round = _mm_set1_epi32(1 << (DownShift - 1));
    const std::int16_t *const blue = planes[0];
    const std::int16_t *const green = planes[1];
    const std::int16_t *const red = planes[2];
    int x = 0;
    // Eight pixels at a time, one plane after the other: their sums are added up together,
    // which costs a fraction of adding up each pixel's alone.
    for (; x + 8 <= width; x += 8) {
        if (stride == 16)
            acrossEightPixels<1>(planes, taps, weights, stride, x, out);
        else
            acrossEightPixels<0>(planes, taps, weights, stride, x, out);
    }
    // The three planes written out, not looped over: the compiler keeps a loop over them, and
    // its counting cost more than the sums.
    for (; x < width; ++x) {
        const std::int16_t *w = weights + std::size_t(x) * stride;
        const int first = taps.first[x];
        __m256i b = _mm256_setzero_si256(), g = _mm256_setzero_si256(), r = _mm256_setzero_si256();
        int k = 0;
        for (; k + 16 <= stride; k += 16) {
            const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + k));
            b = _mm256_add_epi32(b, wideTerm(blue + first + k, weight));
            g = _mm256_add_epi32(g, wideTerm(green + first + k, weight));
            r = _mm256_add_epi32(r, wideTerm(red + first + k, weight));
        }
        __m128i sb = _mm_add_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
        __m128i sg = _mm_add_epi32(_mm256_castsi256_si128(g), _mm256_extracti128_si256(g, 1));
        __m128i sr = _mm_add_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        if (k < stride) {
            const __m128i weight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k));
            sb = _mm_add_epi32(sb, term(blue + first + k, weight));
            sg = _mm_add_epi32(sg, term(green + first + k, weight));
            sr = _mm_add_epi32(sr, term(red + first + k, weight));
        }
        // Blue, green and red side by side.
        const __m128i total = _mm_hadd_epi32(_mm_hadd_epi32(sb, sg), _mm_hadd_epi32(sr, _mm_setzero_si128()));
        const __m128i shifted = _mm_srai_epi32(_mm_add_epi32(total, round), DownShift);
        const __m128i packed = _mm_packs_epi32(shifted, shifted);
        out[x] = QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed))) | 0xff000000u;
    }
}
#endif

// The filtered-down planes filtered across into one output row. Each plane reads up to
// stride values past a pixel's first tap; the weights past its taps are zero.
#if defined(TW_RESAMPLER_SSE2)
void filterAcrossNarrow(const std::int16_t *const planes[3], const Taps &taps, const std::int16_t *weights, int stride,
                        QRgb *out)
{
    const int width = int(taps.first.size());
    for (int x = 0; x < width; ++x) {
        const std::int16_t *w = weights + std::size_t(x) * stride;
        const int first = taps.first[x];
        // The planes written out, as on the wide path.
        __m128i blue = _mm_setzero_si128(), green = _mm_setzero_si128(), red = _mm_setzero_si128();
        for (int k = 0; k < stride; k += 8) {
            const __m128i weight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k));
            blue = _mm_add_epi32(blue, term(planes[0] + first + k, weight));
            green = _mm_add_epi32(green, term(planes[1] + first + k, weight));
            red = _mm_add_epi32(red, term(planes[2] + first + k, weight));
        }
        // The lanes of each plane's sum added up, blue, green and red side by side.
        const __m128i zero = _mm_setzero_si128();
        const __m128i bg = _mm_add_epi32(_mm_unpacklo_epi32(blue, green), _mm_unpackhi_epi32(blue, green));
        const __m128i r0 = _mm_add_epi32(_mm_unpacklo_epi32(red, zero), _mm_unpackhi_epi32(red, zero));
        const __m128i total = _mm_add_epi32(_mm_unpacklo_epi64(bg, r0), _mm_unpackhi_epi64(bg, r0));
        const __m128i shifted = _mm_srai_epi32(_mm_add_epi32(total, _mm_set1_epi32(1 << (DownShift - 1))), DownShift);
        const __m128i packed = _mm_packs_epi32(shifted, shifted);
        out[x] = QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed))) | 0xff000000u;
    }
}
#endif

void filterAcross(const std::int16_t *const planes[3], const Taps &taps, const std::int16_t *weights, int stride,
                  QRgb *out, [[maybe_unused]] ResamplerPath path)
{
#if defined(TW_RESAMPLER_AVX2)
    if (path == ResamplerPath::Avx2) {
        filterAcrossWide(planes, taps, weights, stride, out);
        return;
    }
#endif
#if defined(TW_RESAMPLER_SSE2)
    if (path != ResamplerPath::Plain) {
        filterAcrossNarrow(planes, taps, weights, stride, out);
        return;
    }
#endif
    const int width = int(taps.first.size());
    for (int x = 0; x < width; ++x) {
        const std::int16_t *w = weights + std::size_t(x) * stride;
        const int first = taps.first[x];
        std::int32_t sum[3] = {};
        for (int k = 0; k < taps.count[x]; ++k)
            for (int c = 0; c < 3; ++c)
                sum[c] += w[k] * std::int32_t(planes[c][first + k]);
        out[x] = qRgb(toByte(sum[2]), toByte(sum[1]), toByte(sum[0]));
    }
}

// Down first, then across: the costlier pass, across, then runs over the output rows alone.
QImage lanczosResampled(const QImage &rgb, QSizeF extent, QSize size)
{
    QImage target(size, QImage::Format_RGB32);
    if (target.isNull())
        return target;
    const Taps &across = knownTaps(Axis::Across, rgb.width(), extent.width(), size.width());
    const Taps &down = knownTaps(Axis::Down, rgb.height(), extent.height(), size.height());
    const int stride = paddedStride(across);
    const std::vector<std::int16_t> weights = paddedWeights(across);
    // Zeros past the row's end, read by the last pixels' padded taps.
    const std::size_t planeLength = std::size_t(rgb.width()) + stride;
    std::vector<std::int16_t> planeValues(3 * planeLength, 0);
    std::int16_t *const planes[3] = {planeValues.data(), planeValues.data() + planeLength,
                                     planeValues.data() + 2 * planeLength};
    std::vector<const QRgb *> rows(down.stride + 1);
    const ResamplerPath path = activePath();
#if defined(TW_RESAMPLER_AVX2)
    std::optional<SplitRows> split;
    if (path == ResamplerPath::Avx2 && rgb.width() >= 32)
        split.emplace(rgb, down.stride + 1);
#endif
    for (int y = 0; y < size.height(); ++y) {
        const int count = down.count[y];
        const std::int16_t *w = &down.weights[std::size_t(y) * down.stride];
        for (int k = 0; k < count; ++k)
            rows[k] = reinterpret_cast<const QRgb *>(rgb.constScanLine(down.first[y] + k));
        rows[count] = rows[count - 1];
        int x = 0;
#if defined(TW_RESAMPLER_AVX2)
        if (split)
            x = split->filterDown(down.first[y], count, w, planes);
#endif
        filterDown(rows.data(), w, count, rgb.width(), planes, path, x);
        filterAcross(planes, across, weights.data(), stride, reinterpret_cast<QRgb *>(target.scanLine(y)), path);
    }
    return target;
}

// Shrinking by more than this much, boxes first take it down to between this and twice this.
constexpr double BoxGap = 1.5;

int boxFactor(int in, int out)
{
    return std::max(1, int(double(in) / out / BoxGap));
}

} // namespace

bool setResamplerPath(ResamplerPath path)
{
    if (!pathAvailable(path))
        return false;
    chosenPath.store(path, std::memory_order_relaxed);
    return true;
}

qint64 resampleBytes(qint64 pictureBytes, QSize size)
{
    if (size.isEmpty())
        return 0;
    // Boxes are made only when they at least halve one side.
    const qint64 boxed = pictureBytes / 2;
    // After the boxes less than twice the gap is left to filter, so a pixel has at most this
    // many taps, padded to whole vectors; the planes are at most a boxed row wide.
    const qint64 taps = qint64(2 * Lobes * 2 * BoxGap) + 2 + 8;
    const qint64 planeWidth = qint64(2 * BoxGap * size.width()) + taps;
    // The rows of bytes the down pass splits the pixels into (AVX2) count too.
    const qint64 filter = qint64(size.width() + size.height()) * (taps * 2 * 2 + 8) + 3 * 2 * planeWidth
        + 8 * (taps + 1) + (taps + 1) * 3 * planeWidth + 8 * 3 * (taps + 1);
    return boxed + filter;
}

QImage resampled(const QImage &source, QSizeF extent, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return QImage();
    QImage rgb = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return rgb;
    extent = extent.boundedTo(rgb.size());
    const int fx = boxFactor(rgb.width(), size.width());
    const int fy = boxFactor(rgb.height(), size.height());
    if (fx > 1 || fy > 1) {
        rgb = boxReduced(rgb, fx, fy);
        if (rgb.isNull())
            return rgb;
        extent = QSizeF(extent.width() / fx, extent.height() / fy);
    }
    return lanczosResampled(rgb, extent, size);
}
