#include "recorder/video_routine.h"

#include "platform/diagnostics.h"
#include "recorder/h264_decoder.h"
#include "recorder/mypthread.h"
#include "recorder/qk_file.h"

#include <algorithm>
#include <cstdio>

namespace {

// A record reader as the speed-aware frame read sees it.
class ReaderSource : public VideoFrameSource {
public:
    explicit ReaderSource(QK_FileHandle* reader) : m_reader(reader) {}
    int ReadVideoFrame(uint8_t* buffer, uint32_t* ts, uint32_t* duration, uint8_t* type) override
    {
        return QK_FileReadVideoFrame(m_reader, buffer, ts, duration, type);
    }
    void SeekToTimeStamp(uint32_t ts) override { QK_FileSeekToTimeStamp(m_reader, ts); }

private:
    QK_FileHandle* m_reader;
};

}  // namespace

// ---- picture buffer ----

void PictureBuffer::Reserve(int width, int height)
{
    // The header's size comes from the file: no decodable picture is larger than kMaxPictureSide.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return;
    // Decoded pictures are whole macroblocks (no cropping), so round up to 16.
    const size_t need = size_t((width + 15) & ~15) * size_t((height + 15) & ~15) * 3 / 2;
    if (need > m_data.size()) m_data.resize(need);
}

void PictureBuffer::ReserveForKeyFrame(const uint8_t* frame, int length)
{
    uint16_t w = 0, h = 0;
    if (H264Decoder::GetSpsPictureSize(frame, length, &w, &h)) {
        Reserve(w, h);
        m_spsWidth = w;
        m_spsHeight = h;
    }
}

bool PictureBuffer::PictureSize(int32_t bytes, int headerWidth, int headerHeight, int* width, int* height) const
{
    for (auto [w, h] : {std::pair{m_spsWidth, m_spsHeight}, std::pair{headerWidth, headerHeight}}) {
        if (w > 0 && h > 0 && int64_t(w) * h * 3 / 2 == bytes) {
            *width = w;
            *height = h;
            return true;
        }
    }
    return false;
}

// ---- the steps ----

VideoRoutine::VideoRoutine(std::shared_ptr<PlayWindowState> window, PlaybackPageLink* page, uint32_t generation)
    : m_window(std::move(window)),
      m_page(page),
      m_generation(generation),
      m_clock(CurrentPlayClock()),
      m_map(page ? page->Handle() : 0)
{
}

VideoRoutine::~VideoRoutine()
{
    if (m_file) Close();
}

bool VideoRoutine::Stopped() const
{
    return m_window->m_bStopVideo.load() || m_window->m_nStartGeneration.load() != m_generation;
}

bool VideoRoutine::Open(const RecordItem& item)
{
    const int32_t base = int32_t(item.row.offset);
    m_fileName = item.filename;
    m_base = item.row.offset;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csVideo);
        m_file = m_window->m_pVideoFile = QK_FileOpen(item.filename.c_str(), base, QK_FILE_MODE_READ);
    }
    if (!m_file) {
        if (!Stopped()) ReportUnreadable(PlayNotice::Unopenable);
        return false;
    }
    m_window->SetVideoOpen(true);
    m_source = std::make_unique<ReaderSource>(m_file);
    ReadKeyFrameIndex(item.filename.c_str(), base, &m_index, [this] { return Stopped(); });

    uint32_t frameCount = 0;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csVideo);
        m_duration = QK_FileGetDuration(m_file);
        m_start = QK_FileGetStartTime(m_file);
        m_end = QK_FileGetEndTime(m_file);
        m_width = QK_FileGetWidth(m_file);
        m_height = QK_FileGetHeight(m_file);
        frameCount = QK_FileGetVideoFrameCount(m_file);
    }
    m_videoFrames = frameCount;
    m_cap = VideoWaitCapMs(m_duration, frameCount);
    m_window->RecordOpened(m_start, m_end, uint32_t(m_duration), m_width, m_height);

    m_side.Start(TrackLabelFromBusNumber(item.car), &m_map);
    m_frame.resize(QK_FILE_FRAME_BUFFER_SIZE);
    m_picture.Reserve(m_width, m_height);
    return true;
}

void VideoRoutine::StartRenderer()
{
    int panelWidth = 0, panelHeight = 0;
    m_page->GetPanelSize(&panelWidth, &panelHeight);
    std::lock_guard<std::mutex> lock(m_window->m_csRenderer);
    m_window->m_renderer.Init(PIXEL_YV12, m_page->CellTarget(m_window->nWnd), uint32_t(std::max(panelWidth, 0)),
                              uint32_t(std::max(panelHeight, 0)));
    m_window->m_renderer.SetDrawCallback(DrawOsdCallback, intptr_t(m_window.get()));
}

bool VideoRoutine::ApplyPendingSeek(bool paused)
{
    uint32_t target = 0;
    if (!m_window->TakeSeek(SEEK_VIDEO, m_end, &target)) return false;
    const uint32_t targetMs = target > m_start ? std::min<uint64_t>(uint64_t(target - m_start) * 1000, uint32_t(m_duration)) : 0;
    // The key frame at or before the target, for a paused window that must show the target's picture.
    const auto after = std::upper_bound(m_index.begin(), m_index.end(), targetMs);
    const bool fromKeyFrame = paused && after != m_index.begin();
    {
        std::lock_guard<std::mutex> lock(m_window->m_csVideo);
        if (fromKeyFrame) QK_FileSeekToTimeStamp(m_file, *(after - 1));
        else QK_FileSeekToTime(m_file, target);
    }
    m_catchingUp = fromKeyFrame;
    m_catchUpUntil = targetMs;
    m_cursor.interval = 0;
    m_pacer.Reset();
    return true;
}

bool VideoRoutine::ReadFrame(int e)
{
    // Catching up decodes every frame up to the target: no jumps over key frames.
    if (m_catchingUp) e = std::min(e, 0);
    int read = 0;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csVideo);
        read = ReadVideoFrameAtSpeed(e, *m_source, &m_index, m_frame.data(), &m_info, &m_cursor, m_clock,
                                     [this] { return Stopped(); });
    }
    if (read != 0 || Stopped()) {
        // The header counts frames but not even the first one could be read: nothing will show.
        if (read != 0 && !Stopped() && !m_anyFrameRead && m_videoFrames > 0) m_unreadable = true;
        return false;
    }
    m_anyFrameRead = true;
    m_t0 = m_clock.TickMs();
    return true;
}

bool VideoRoutine::TakeSideData()
{
    m_side.BeforeDecode(m_frame.data(), &m_info.length, m_window->m_seiItems, m_window->m_osd, m_width, m_height,
                        [this] { return Stopped(); });
    return !Stopped() && m_info.length > 0;
}

bool VideoRoutine::Decode(int e)
{
    const bool key = m_info.frameType >= QK_FILE_KEY_FRAME;
    if (key) m_picture.ReserveForKeyFrame(m_frame.data(), m_info.length);
    int32_t pictureBytes = 0;
    int decoded = -1;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csVideo);
        decoded = QK_FileDecodeVideoFrame(m_file, key ? QK_FILE_KEY_FRAME : 0, m_frame.data(), m_info.length,
                                          m_picture.Data(), m_picture.Capacity(), &pictureBytes);
    }
    if (decoded != 0 || !m_picture.PictureSize(pictureBytes, m_width, m_height, &m_drawWidth, &m_drawHeight)) {
        m_pacer.Skip(m_info.duration, m_cap, e);
        if (!m_hasPicture && ++m_failedDecodes >= kNoPictureAfterFailures) ReportNoPicture();
        return false;
    }
    m_hasPicture = true;
    return true;
}

bool VideoRoutine::CatchingUp()
{
    if (!m_catchingUp) return false;
    // The picture shown is the one whose interval holds the target; the last one is always shown.
    const uint64_t next = uint64_t(m_info.timestamp) + m_info.duration;
    const bool before = next <= m_catchUpUntil && next < uint64_t(std::max(m_duration, 0));
    if (!before) m_catchingUp = false;
    return before;
}

void VideoRoutine::Present()
{
    // The overlay is placed first, so that the published picture carries the texts drawn on it.
    m_side.AfterDecode(m_window->m_osd, m_drawHeight);
    m_window->PublishPicture(m_picture.Data(), m_drawWidth, m_drawHeight, m_info.timestamp, &m_window->m_osd);
    m_page->SetCurrentTime(m_start + m_info.timestamp / 1000);
    if (Stopped()) return;
    Redraw();
}

void VideoRoutine::Redraw()
{
    if (!m_hasPicture) return;
    const uint8_t* y = m_picture.Data();
    const size_t lumaBytes = size_t(m_drawWidth) * m_drawHeight;
    std::lock_guard<std::mutex> lock(m_window->m_csRenderer);
    m_window->m_renderer.Draw(y, y + lumaBytes, y + lumaBytes * 5 / 4, uint32_t(m_drawWidth), uint32_t(m_drawHeight),
                              m_page->GetAspectMode());
}

void VideoRoutine::Pace(int e)
{
    SleepUnlessStopped(m_clock, m_pacer.AfterFrame(m_t0, m_clock.TickMs(), m_info.duration, m_cap, e),
                       [this] { return Stopped(); });
}

bool VideoRoutine::WaitWhilePaused()
{
    if (!m_window->StepDone()) return false;  // one frame was shown: a step is now a pause
    // Redraw while paused, so that moves and aspect changes show; a seek shows its picture at once.
    if (!Stopped()) m_window->SetPauseReached(true);
    while (!Stopped() && m_window->PlayStateNow() == PLAY_PAUSE && !m_window->SeekPending(SEEK_VIDEO)) {
        m_clock.SleepMs(kSleepSliceMs);
        Redraw();
    }
    // A routine that outlived its stop leaves the status to the newer start's routine.
    if (m_window->m_nStartGeneration.load() == m_generation) m_window->SetPauseReached(false);
    m_pacer.Reset();
    return true;
}

void VideoRoutine::ReportNoPicture()
{
    if (m_noPictureReported) return;
    m_noPictureReported = true;
    char line[160];
    if (m_videoFrames == 0)
        std::snprintf(line, sizeof line, "window %d: the record has no video frames: ", m_window->nWnd + 1);
    else if (m_failedDecodes == 0 && m_unreadable)
        std::snprintf(line, sizeof line, "window %d: no picture, no frame could be read: ", m_window->nWnd + 1);
    else
        std::snprintf(line, sizeof line, "window %d: no picture, %u frames did not decode: ", m_window->nWnd + 1,
                      m_failedDecodes);
    Tell(PlayNotice::NoPicture, line);
}

void VideoRoutine::ReportUnreadable(PlayNotice notice)
{
    if (m_unreadableReported) return;
    m_unreadableReported = true;
    char line[80];
    std::snprintf(line, sizeof line,
                  notice == PlayNotice::Unopenable ? "window %d: the record cannot be opened: "
                                                   : "window %d: the rest of the record cannot be read: ",
                  m_window->nWnd + 1);
    Tell(notice, line);
}

// The window's status, the diagnostic log and the page (which shows it in the cell and writes the
// operation log) learn of it, unless the window said the same of this record already.
void VideoRoutine::Tell(PlayNotice notice, const char* line)
{
    if (!m_window->NoteNotice(notice, m_fileName + '@' + std::to_string(m_base))) return;
    AppendDebugLog(line + m_fileName, "c:\\kalvoplay.txt");
    if (m_page) PostMessage(m_page->Handle(), WM_PLAY_NO_PICTURE, WindowPositionToken(*m_window), LPARAM(m_window->nWnd));
}

void VideoRoutine::Close()
{
    if (!m_hasPicture && !Stopped() && (m_failedDecodes > 0 || m_videoFrames == 0 || m_unreadable)) ReportNoPicture();
    // Pictures were shown, then the frames ended before the record's end, or the record is shorter
    // than its header says.
    if (m_hasPicture && !Stopped() && (QK_FileReadFailed(m_file) || QK_FileIsCutShort(m_file)))
        ReportUnreadable(PlayNotice::RestUnreadable);
    for (OsdText& slot : m_window->m_osd) slot.text.clear();
    {
        std::lock_guard<std::mutex> lock(m_window->m_csRenderer);
        m_window->m_renderer.Release();
        m_window->m_renderer.ResetCrop();
    }
    // A routine that outlived its stop leaves the newer start's reader and status alone.
    const bool current = m_window->m_nStartGeneration.load() == m_generation;
    {
        std::lock_guard<std::mutex> lock(m_window->m_csVideo);
        QK_FileClose(m_file);
        if (current) m_window->m_pVideoFile = nullptr;
    }
    m_file = nullptr;
    if (current) m_window->SetVideoOpen(false);
}
