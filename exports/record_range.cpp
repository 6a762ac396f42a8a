#include "exports/record_range.h"

#include <algorithm>

RecordRangeReader::RecordRangeReader(const std::string& path, int32_t base, uint32_t start, uint32_t end)
    : m_record(QK_FileOpen(path.c_str(), base, QK_FILE_MODE_READ))
{
    if (!m_record) return;
    m_recordStart = QK_FileGetStartTime(m_record);
    m_start = start == kRecordStart ? m_recordStart : start;
    m_end = end;  // kRecordEnd: no frame time reaches it, the end of the record ends the range
    // Lands on the key frame before the start. From the record's own start there is nothing to seek:
    // the record is read from its first frame of either stream.
    if (m_start > m_recordStart) QK_FileSeekToTime(m_record, m_start);
}

RecordRangeReader::~RecordRangeReader() { QK_FileClose(m_record); }

RecordRangeReader::Step RecordRangeReader::Next(Frame& frame)
{
    if (!m_record || m_done) return Step::End;
    uint8_t type = 0, isAudio = 0;
    uint32_t timestamp = 0;
    const int length = QK_FileReadOneMediaFrame(m_record, m_buffer.get(), &timestamp, &type, &isAudio);
    if (length < 0) {
        m_readError = true;
        m_done = true;
        return Step::ReadError;
    }
    if (length == 0) {
        m_done = true;
        return Step::End;
    }
    frame.data = m_buffer.get();
    frame.length = length;
    frame.timestamp = timestamp;
    frame.type = type;
    frame.audio = isAudio != 0;
    const uint64_t time = uint64_t(m_recordStart) + timestamp / 1000;
    frame.time = uint32_t(std::min<uint64_t>(time, 0xFFFFFFFEu));
    if (m_end != kRecordEnd && time >= m_end) m_done = true;  // this frame is the range's last
    return Step::Frame;
}

bool RecordRangeReader::CutShort() const
{
    return m_readError || (m_record && (QK_FileIsCutShort(m_record) != 0 || QK_FileReadFailed(m_record) != 0));
}
