#pragma once

// Internal to core/jpeg/: the libjpeg decompressor the decoder and the requantiser share, with
// its error trap, its progress hooks and the filter on libjpeg's warnings.

#include "core/jpeg/JpegDcScans.h"
#include "core/jpeg/JpegErrorTrap.h"
#include "core/DecodeLimits.h"
#include "core/Failure.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

// QImage::Format_RGB32 is 0xffRRGGBB in native order. The alpha variants are used because
// libjpeg only promises to fill the fourth byte with 0xFF for those, and RGB32 needs it; the
// compressor reads them as it reads the X variants, ignoring that byte.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
inline constexpr J_COLOR_SPACE Rgb32Order = JCS_EXT_BGRA;
#else
inline constexpr J_COLOR_SPACE Rgb32Order = JCS_EXT_ARGB;
#endif

// Owns one libjpeg decompressor. Every libjpeg call runs inside run(), which is where an
// error lands; the steps passed to it keep no objects with destructors alive across libjpeg
// calls, so the longjmp skips nothing that needs cleaning up.
class JpegDecompressor {
public:
    // Told as libjpeg reads a file's coefficients: the arrays it asks for, then, before each
    // step of its reading, how far the rows are read. Called inside libjpeg: it must leave no
    // object with a destructor alive across a libjpeg call.
    class RowObserver {
    public:
        virtual void arrayRequested(jvirt_barray_ptr array) = 0;
        virtual void rowsRead(j_decompress_ptr cinfo) = 0;

    protected:
        ~RowObserver() = default;
    };

    JpegDecompressor(const QByteArray &bytes, const QString &path) : m_bytes(bytes), m_path(path), m_trap(onEmitMessage)
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&m_progress, 0, sizeof m_progress);
        cinfo.err = m_trap.manager();
        m_progress.manager.progress_monitor = onProgress;
    }
    ~JpegDecompressor()
    {
        jpeg_destroy_decompress(&cinfo);
        std::free(icc);
    }
    JpegDecompressor(const JpegDecompressor &) = delete;
    JpegDecompressor &operator=(const JpegDecompressor &) = delete;

    template <typename Step>
    bool run(Step &&step)
    {
        return m_trap.run(std::forward<Step>(step));
    }

    // To be called first inside run().
    void create()
    {
        jpeg_create_decompress(&cinfo);
        cinfo.progress = &m_progress.manager;
        cinfo.mem->max_memory_to_use = Limits::HeaderLibjpegBytes;
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(m_bytes.constData()),
                     static_cast<unsigned long>(m_bytes.size()));
    }

    // After create(): observer follows the reading of the coefficients from here on.
    void observeRows(RowObserver *observer)
    {
        m_progress.observer = observer;
        m_progress.requestArray = cinfo.mem->request_virt_barray;
        cinfo.mem->request_virt_barray = requestObservedArray;
    }

    QSize fullSize() const
    {
        const QSize stored(int(cinfo.image_width), int(cinfo.image_height));
        return transposed ? stored.transposed() : stored;
    }

    [[noreturn]] void fail() const
    {
        if (m_trap.reason() == JpegErrorTrap::LibjpegError) {
            switch (m_trap.code()) {
            case JERR_OUT_OF_MEMORY:
            case JERR_NO_BACKING_STORE:
            case JERR_IMAGE_TOO_BIG:
            case JERR_WIDTH_OVERFLOW:
                if (cinfo.image_width != 0 && cinfo.image_height != 0)
                    throw pictureTooLargeFailure(m_path, fullSize());
                throw Failure::forFile(OutOfMemory, m_path);
            default: break;
            }
        }
        throw Failure::forFile(InvalidPicture, m_path);
    }

    jpeg_decompress_struct cinfo;
    bool transposed = false;
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;

private:
    // Why the trap stopped a decode besides libjpeg's own errors.
    static constexpr int Damaged = JpegErrorTrap::LibjpegError + 1;
    static constexpr int TooManyScans = JpegErrorTrap::LibjpegError + 2;

    // Warnings after which libjpeg goes on with what it has: nothing of the picture is lost.
    static bool losesNothing(int code)
    {
        switch (code) {
        case JWRN_EXTRANEOUS_DATA: // stray bytes before a marker, as some cameras write
        case JWRN_JFIF_MAJOR:
        case JWRN_NOT_SEQUENTIAL:  // scan parameters a sequential decode ignores anyway
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:       // the profile is dropped, the pixels are whole
            return true;
        default:
            return false;
        }
    }

    static void onEmitMessage(j_common_ptr cinfo, int level)
    {
        if (level >= 0)
            return; // trace output
        // Every other warning means libjpeg makes up what follows (grey for data that ended or
        // is corrupt), possibly for gigapixels: stop at once and refuse the picture.
        if (!losesNothing(cinfo->err->msg_code))
            JpegErrorTrap::stop(cinfo, Damaged);
        ++cinfo->err->num_warnings;
    }

    // libjpeg hands back the address of its progress manager: what the hooks need rides along.
    struct Progress {
        jpeg_progress_mgr manager; // first, so its address is the whole's
        RowObserver *observer;
        jvirt_barray_ptr (*requestArray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    };

    static Progress &progressOf(j_common_ptr cinfo)
    {
        return *reinterpret_cast<Progress *>(cinfo->progress);
    }

    static void onProgress(j_common_ptr cinfo)
    {
        auto *const d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > JpegDecoder::MaxScans)
            JpegErrorTrap::stop(cinfo, TooManyScans);
        if (RowObserver *observer = progressOf(cinfo).observer)
            observer->rowsRead(d);
    }

    static jvirt_barray_ptr requestObservedArray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                                 JDIMENSION rows, JDIMENSION maxAccess)
    {
        Progress &progress = progressOf(cinfo);
        const jvirt_barray_ptr array = progress.requestArray(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
        progress.observer->arrayRequested(array);
        return array;
    }

    const QByteArray &m_bytes;
    const QString &m_path;
    JpegErrorTrap m_trap;
    Progress m_progress;
};
