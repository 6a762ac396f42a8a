/*
 * Lends out the thread's spare buffer by moving its pointer, which leaves null for a second live
 * FrameBuffer to find.
 */
#include "exports/frame_buffer.h"

#include "recorder/qk_file.h"

#include <utility>

namespace {

thread_local std::unique_ptr<uint8_t[]> t_spare;

}  // namespace

FrameBuffer::FrameBuffer() : m_bytes(std::move(t_spare))
{
    if (!m_bytes) m_bytes = std::make_unique_for_overwrite<uint8_t[]>(QK_FILE_FRAME_BUFFER_SIZE);
}

FrameBuffer::~FrameBuffer()
{
    if (!t_spare) t_spare = std::move(m_bytes);
}
