#pragma once

// Internal to core/jpeg: the one error manager every libjpeg compressor and decompressor of
// the program uses. libjpeg's own would print and call exit(); this one jumps back to run().

#include <QString>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

class JpegErrorTrap {
public:
    // Why run() returned false: libjpeg's error exit, or a reason a warning or progress handler
    // passed to stop().
    static constexpr int LibjpegError = 1;

    // onWarning sees libjpeg's warnings (level < 0) and traces; null ignores them. Nothing is
    // ever printed.
    explicit JpegErrorTrap(void (*onWarning)(j_common_ptr, int) = nullptr);
    JpegErrorTrap(const JpegErrorTrap &) = delete;
    JpegErrorTrap &operator=(const JpegErrorTrap &) = delete;

    // For the codec's err field, set before jpeg_create_*.
    jpeg_error_mgr *manager() { return &m_manager; }

    // Runs step, whose libjpeg calls may end in an error. The step keeps no object with a
    // destructor alive across a libjpeg call, so the longjmp skips nothing.
    template <typename Step>
    bool run(Step &&step)
    {
        // libjpeg's C interface ends an error by a jump: nothing else comes back out of it.
        if (setjmp(m_jump) != 0) // NOLINT(cert-err52-cpp)
            return false;
        step();
        return true;
    }

    // Ends the libjpeg call under way (cinfo's err must be a trap's); run() returns false.
    [[noreturn]] static void stop(j_common_ptr cinfo, int reason);

    int reason() const { return m_reason; }
    int code() const { return m_code; } // libjpeg's message code at the stop
    QString message() const { return QString::fromLocal8Bit(m_message); }

private:
    static void onErrorExit(j_common_ptr cinfo);

    jpeg_error_mgr m_manager{}; // first, so libjpeg's pointer is also ours
    std::jmp_buf m_jump{};
    int m_reason = 0;
    int m_code = 0;
    char m_message[JMSG_LENGTH_MAX] = {};
};
