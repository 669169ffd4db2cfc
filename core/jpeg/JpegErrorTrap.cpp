/*
 * Turns a libjpeg error, or a handler's call to stop(), into a jump back to run(), leaving the
 * reason, code and text in the trap.
 */
#include "core/jpeg/JpegErrorTrap.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<JpegErrorTrap>, "libjpeg's error pointer is cast back to the trap");

namespace {

void ignoreMessage(j_common_ptr, int)
{
}

void printNothing(j_common_ptr)
{
}

} // namespace

JpegErrorTrap::JpegErrorTrap(void (*onWarning)(j_common_ptr, int))
{
    // Fills in every handler, so the replacements must come after it.
    jpeg_std_error(&m_manager);
    m_manager.error_exit = onErrorExit;
    m_manager.emit_message = onWarning != nullptr ? onWarning : ignoreMessage;
    m_manager.output_message = printNothing;
}

void JpegErrorTrap::stop(j_common_ptr cinfo, int reason)
{
    auto *trap = reinterpret_cast<JpegErrorTrap *>(cinfo->err);
    trap->m_reason = reason;
    // When a progress handler stops, this is only the last code libjpeg set, so reason() must be
    // checked first.
    trap->m_code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, trap->m_message);
    std::longjmp(trap->m_jump, 1); // NOLINT(cert-err52-cpp): back to run(), see there
}

void JpegErrorTrap::onErrorExit(j_common_ptr cinfo)
{
    stop(cinfo, LibjpegError);
}
