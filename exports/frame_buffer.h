// The buffer an export reads a record's frames into: QK_FILE_FRAME_BUFFER_SIZE bytes. Each thread keeps
// the last one given back and hands it to its next export, so a batch of records (or a run of many
// conversions) does not map, fault in and unmap 256 KiB afresh for every record.
#pragma once

#include <cstdint>
#include <memory>

class FrameBuffer {
public:
    // Takes the thread's spare buffer, or a new one when another export on this thread holds it.
    FrameBuffer();
    // Gives the buffer back as the thread's spare (freed when the thread already has one).
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // QK_FILE_FRAME_BUFFER_SIZE bytes; what an earlier export left in them is undefined.
    uint8_t* get() const { return m_bytes.get(); }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
};
