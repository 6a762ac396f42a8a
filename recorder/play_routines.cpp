#include "recorder/play_routines.h"

#include "recorder/engine_settings.h"
#include "recorder/equalizer.h"
#include "recorder/h264_decoder.h"
#include "recorder/map_messages.h"
#include "recorder/mypthread.h"
#include "recorder/qk_file.h"
#include "recorder/side_data.h"

#include <QFont>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

std::mutex g_csWindowStop;
std::atomic<bool> g_evWindowStop[kPlayWindowCount];
std::atomic<bool> g_evTimePlayStop[kPlayWindowCount];

namespace {

std::atomic<PlaybackPageLink*> g_pPageLink{nullptr};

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

// The record plays when it overlaps the page's search range, or when it was opened directly.
bool InSearchRange(const PlaybackPageLink& page, const record_search_row& row, bool openedDirectly)
{
    if (openedDirectly) return true;
    uint32_t t1 = 0, t2 = 0;
    page.GetSearchRange(&t1, &t2);
    const uint32_t s = row.start_time, e = row.end_time;
    return (t1 >= s || t2 >= s) && (t1 <= e || t2 <= e);
}

void SignalExit()
{
    mypthread::SignalCurrentExit();
}

// The window a routine plays in; none, with the end signal given, when its argument names none.
LocalThread* RoutineWindow(const PlayThreadArg* arg)
{
    LocalThread* lt = arg ? GetLocalThread(arg->nWnd) : nullptr;
    if (!lt) SignalExit();
    return lt;
}

bool IsCurrentStart(const LocalThread& lt, uint32_t generation)
{
    return lt.m_nStartGeneration.load() == generation;
}

std::string CopyRecordPath(PlaybackPageLink& page, const LocalThread& lt)
{
    std::lock_guard<std::mutex> lock(page.ItemMutex());
    return lt.m_item.filename;
}

// A picture buffer that grows to the picture the stream really carries: the header's size first, then
// whatever a key frame's sequence parameter set announces.
class PictureBuffer {
public:
    void Reserve(int width, int height)
    {
        // The header's size comes from the file: no decodable picture is larger than kMaxPictureSide.
        if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return;
        // Decoded pictures are whole macroblocks (no cropping), so round up to 16.
        const size_t need = size_t((width + 15) & ~15) * size_t((height + 15) & ~15) * 3 / 2;
        if (need > m_data.size()) m_data.resize(need);
    }
    void ReserveForKeyFrame(const uint8_t* frame, int length)
    {
        uint16_t w = 0, h = 0;
        if (H264Decoder::GetSpsPictureSize(frame, length, &w, &h)) {
            Reserve(w, h);
            m_spsWidth = w;
            m_spsHeight = h;
        }
    }
    // The size of a decoded picture of `bytes` bytes: the stream's own size when it matches, else the
    // header's; false when neither does.
    bool PictureSize(int32_t bytes, int headerWidth, int headerHeight, int* width, int* height) const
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
    uint8_t* Data() { return m_data.data(); }
    int Capacity() const { return int(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    int m_spsWidth = 0;
    int m_spsHeight = 0;
};

// Largest PCM a voice frame of `frameBytes` bytes can give (two 16-bit samples per code byte, plus the
// predictor sample); raw frames give their own length.
int PcmCapacityFor(int frameBytes)
{
    return frameBytes * 4 + 16;
}

}  // namespace

// ---- pacing ----

uint32_t VideoWaitCapMs(int32_t durationMs, uint32_t frameCount)
{
    if (frameCount == 0 || durationMs <= 0) return 1000;
    return std::min<uint32_t>(1000, uint32_t(durationMs) / frameCount);
}

uint32_t VideoSleepMs(uint32_t durationMs, uint32_t elapsedMs, uint32_t capMs, int e)
{
    uint32_t wait = durationMs > elapsedMs ? durationMs - elapsedMs : 0;
    if (wait > 1000) wait = capMs;
    const uint32_t ms = uint32_t(double(wait) / PowerOfTwo(e));
    return ms > 7 ? ms - 7 : 0;
}

namespace {
double PacedStep(uint32_t durationMs, uint32_t capMs, int e)
{
    return double(durationMs > 1000 ? capMs : durationMs) / PowerOfTwo(e);
}
}  // namespace

uint32_t VideoPacer::AfterFrame(uint32_t t0, uint32_t now, uint32_t durationMs, uint32_t capMs, int e)
{
    // Every speed keeps a time line: the plain per-frame rule takes the 7 ms work allowance from each
    // frame again, which above x1 (a quarter of 40 ms is 10 ms) made x4 play at about x12.
    (void)t0;
    const double step = PacedStep(durationMs, capMs, e) + m_fraction;
    if (!m_anchored || e != m_speed) {
        // A new time line starts where this picture is: a slow first frame (the decoder opening, a seek)
        // does not make the next ones rush.
        m_anchored = true;
        m_speed = e;
        m_nextDue = now;
        m_fraction = 0;
    }
    m_nextDue += uint32_t(step);
    m_fraction = step - std::floor(step);
    int32_t left = int32_t(m_nextDue - now);
    if (left < -kMaxLateMs) {
        m_nextDue = now;
        left = 0;
    }
    return left > 7 ? uint32_t(left) - 7 : 0;
}

void VideoPacer::Skip(uint32_t durationMs, uint32_t capMs, int e)
{
    if (!m_anchored || e > 0 || e != m_speed) return;
    const double step = PacedStep(durationMs, capMs, e) + m_fraction;
    m_nextDue += uint32_t(step);
    m_fraction = step - std::floor(step);
}

uint32_t AudioSleepMs(uint32_t durationMs, uint32_t elapsedMs, int e)
{
    const uint32_t wait = durationMs > elapsedMs ? durationMs - elapsedMs : 0;
    const uint32_t ms = uint32_t(double(wait) / PowerOfTwo(e));
    return ms > 8 ? ms - 8 : 0;
}

int AudioVolumeFor(int playbackVolume)
{
    return int(std::sqrt(double(std::clamp(playbackVolume, 0, 100))) * 5.5 + 45);
}

// ---- the reader forms the routines use ----

int ReadKeyFrameIndex(const char* path, int64_t base, KeyFrameIndex* index, int nWnd)
{
    LocalThread* lt = GetLocalThread(nWnd);
    if (!lt) return -1;
    return ReadKeyFrameIndex(path, base, index, [lt] { return lt->m_bStopVideo.load(); });
}

int ReadVideoFrameAtSpeed(int e, QK_FileHandle* reader, const KeyFrameIndex* index, uint8_t* buffer,
                          FrameInfo* info, FastForwardCursor* cursor)
{
    if (!reader) return -1;
    ReaderSource source(reader);
    return ReadVideoFrameAtSpeed(e, source, index, buffer, info, cursor, CurrentPlayClock());
}

// ---- overlay ----

int DrawOsdCallback(QPainter* dc, intptr_t nWnd)
{
    LocalThread* lt = GetLocalThread(int(nWnd));
    if (!dc || !lt) return 0;
    QFont font("Tahoma");
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    dc->save();
    dc->setFont(font);
    dc->setBackgroundMode(Qt::OpaqueMode);
    dc->setBackground(QColor(0x50, 0x50, 0x50));
    dc->setPen(QColor(0xFF, 0xFF, 0xFF));
    const int width = lt->m_nWidth.load(), height = lt->m_nHeight.load();
    for (const OsdText& slot : lt->m_osd) {
        if (!slot.visible || slot.text.empty()) continue;
        const QRect box(slot.x, slot.y, std::max(1, width - slot.x), std::max(1, height - slot.y));
        dc->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdU16String(slot.text));
    }
    dc->restore();
    return 1;
}

// ---- starting and stopping ----

uint32_t PrepareWindowStart(LocalThread& lt)
{
    lt.m_bStopVideo = false;
    lt.m_bStopAudio = false;
    lt.m_bSeekVideo = false;
    lt.m_bSeekAudio = false;
    return ++lt.m_nStartGeneration;
}

namespace {

void DeleteWrappers(LocalThread& lt)
{
    delete lt.pThread;  // waits for the routine's end signal
    lt.pThread = nullptr;
    delete lt.pThreadAudio;
    lt.pThreadAudio = nullptr;
}

mypthread* StartRoutine(mypthread::Routine routine, PlaybackPageLink* page, int nWnd, uint32_t generation)
{
    auto* wrapper = new mypthread;
    auto* arg = new PlayThreadArg{page, nWnd, generation};
    if (wrapper->threadstart(routine, arg) && wrapper->threadisrunning()) return wrapper;
    delete arg;
    delete wrapper;
    char line[256];
    std::snprintf(line, sizeof line, "FILE:%s,LINE:%d", __FILE__, __LINE__);
    AppendDebugLog(line, "c:\\kalvoplay.txt");
    return nullptr;
}

}  // namespace

bool StartFilePlay(PlaybackPageLink* page, int nWnd, const RecordItem& item, int playState, int speed)
{
    LocalThread* lt = GetLocalThread(nWnd);
    if (!lt || !page) return false;
    lt->m_bStopVideo = true;
    lt->m_bStopAudio = true;
    DeleteWrappers(*lt);
    {
        std::lock_guard<std::mutex> lock(page->ItemMutex());
        lt->m_item = item;
    }
    lt->m_bOpenedDirectly = g_bFileOpenedDirectly.exchange(false);
    lt->m_nPlayState = playState;
    lt->m_nSpeed = std::clamp(speed, -5, 5);
    const uint32_t generation = PrepareWindowStart(*lt);
    lt->pThread = StartRoutine(VideoPlayThread, page, nWnd, generation);
    if (!lt->pThread) return false;
    lt->pThreadAudio = StartRoutine(AudioPlayThread, page, nWnd, generation);
    return lt->pThreadAudio != nullptr;
}

void SetPlaybackPageLink(PlaybackPageLink* page)
{
    g_pPageLink = page;
}

void SignalWindowEvent(int n)
{
    if (n >= 0 && n < kPlayWindowCount) g_evTimePlayStop[n] = true;
    else if (n == kPlayWindowCount) for (auto& e : g_evTimePlayStop) e = true;
    else if (n == kPlayWindowCount + 1) for (auto& e : g_evTimePlayStop) e = false;
}

void StopLocalThreads(int count)
{
    std::lock_guard<std::mutex> lock(g_csWindowStop);
    const int windows = std::min(count, kPlayWindowCount);
    // Every window is told first, so that all routines wind down together; then each is waited for.
    for (int n = 0; n < windows; ++n) {
        LocalThread* lt = GetLocalThread(n);
        if (!lt) continue;
        lt->m_bStopVideo = true;
        lt->m_bStopAudio = true;
        if (lt->pThread) {
            SignalWindowEvent(n);
            g_evWindowStop[n] = true;
        }
    }
    for (int n = 0; n < windows; ++n) {
        LocalThread* lt = GetLocalThread(n);
        if (!lt) continue;
        DeleteWrappers(*lt);
        lt->m_bTimeBusy = false;
        lt->m_nSpeed = 0;
        lt->m_bAudioHeld = 1;
    }
    for (auto& e : g_evWindowStop) e = false;
    if (PlaybackPageLink* page = g_pPageLink.load()) page->OnLocalThreadsStopped();
}

// ---- the video routine ----

void* VideoPlayThread(void* p)
{
    std::unique_ptr<PlayThreadArg> arg(static_cast<PlayThreadArg*>(p));
    LocalThread* lt = RoutineWindow(arg.get());
    if (!lt) return nullptr;
    PlaybackPageLink* page = arg->page;
    const int nWnd = arg->nWnd;
    const uint32_t generation = arg->generation;
    auto stopped = [lt, generation] { return lt->m_bStopVideo.load() || !IsCurrentStart(*lt, generation); };
    if (!page) {
        lt->m_bOpenedDirectly = false;
        SignalExit();
        return nullptr;
    }
    PlayClock& clock = CurrentPlayClock();
    PostedMapSink map(page->Handle());
    map.ClearTrack();

    if (!InSearchRange(*page, lt->m_item.row, lt->m_bOpenedDirectly.load())) {
        if (IsCurrentStart(*lt, generation)) {
            lt->m_bSeekVideo = false;
            lt->m_bOpenedDirectly = false;
        }
        SignalExit();
        return nullptr;
    }
    const std::string path = CopyRecordPath(*page, *lt);
    const int32_t base = int32_t(lt->m_item.row.offset);
    const std::string label = TrackLabelFromBusNumber(lt->m_item.car);

    QK_FileHandle* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(lt->m_csVideo);
        file = lt->m_pVideoFile = QK_FileOpen(path.c_str(), base, QK_FILE_MODE_READ);
    }
    if (!file) {
        if (IsCurrentStart(*lt, generation)) {
            lt->m_bSeekVideo = false;
            lt->m_bOpenedDirectly = false;
        }
        SignalExit();
        return nullptr;
    }

    KeyFrameIndex index;
    ReadKeyFrameIndex(path.c_str(), base, &index, stopped);

    int32_t duration = 0;
    uint32_t start = 0, end = 0, frameCount = 0;
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> lock(lt->m_csVideo);
        duration = QK_FileGetDuration(file);
        start = QK_FileGetStartTime(file);
        end = QK_FileGetEndTime(file);
        width = QK_FileGetWidth(file);
        height = QK_FileGetHeight(file);
        frameCount = QK_FileGetVideoFrameCount(file);
    }
    const uint32_t cap = VideoWaitCapMs(duration, frameCount);
    lt->m_nPosition = uint32_t(duration);
    lt->m_nDuration = uint32_t(duration);
    lt->m_nWidth = width;
    lt->m_nHeight = height;
    PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, WPARAM(&lt->m_nPosition), MakeLParam(int32_t(start), -1));

    {
        int panelWidth = 0, panelHeight = 0;
        page->GetPanelSize(&panelWidth, &panelHeight);
        std::lock_guard<std::mutex> lock(lt->m_csRenderer);
        lt->m_renderer.Init(PIXEL_YV12, page->CellTarget(nWnd), uint32_t(std::max(panelWidth, 0)),
                            uint32_t(std::max(panelHeight, 0)));
        lt->m_renderer.SetDrawCallback(DrawOsdCallback, nWnd);
    }

    FastForwardCursor cursor;
    VideoPacer pacer;
    SideDataStep side;
    side.Start(label, &map);
    ReaderSource source(file);
    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE);
    PictureBuffer picture;
    picture.Reserve(width, height);
    FrameInfo info;

    if (duration > 0) {
        do {
            if (stopped()) break;
            if (lt->m_bSeekVideo) {
                const uint32_t target = std::min(lt->m_nSeekTime.load(), end);
                lt->m_nSeekTime = target;
                {
                    std::lock_guard<std::mutex> lock(lt->m_csVideo);
                    QK_FileSeekToTime(file, target);
                }
                cursor.interval = 0;
                pacer.Reset();
                lt->m_bSeekVideo = false;
            }
            int read = 0;
            {
                std::lock_guard<std::mutex> lock(lt->m_csVideo);
                read = ReadVideoFrameAtSpeed(lt->m_nSpeed.load(), source, &index, frame.data(), &info, &cursor,
                                             clock, stopped);
            }
            if (read != 0 || stopped()) break;
            const uint32_t t0 = clock.TickMs();
            side.BeforeDecode(frame.data(), &info.length, lt->m_seiItems, lt->m_osd, width, height, stopped);
            if (stopped() || info.length <= 0) break;

            const bool key = info.frameType >= QK_FILE_KEY_FRAME;
            if (key) picture.ReserveForKeyFrame(frame.data(), info.length);
            int32_t pictureBytes = 0;
            int decoded = -1;
            {
                std::lock_guard<std::mutex> lock(lt->m_csVideo);
                decoded = QK_FileDecodeVideoFrame(file, key ? QK_FILE_KEY_FRAME : 0, frame.data(), info.length,
                                                  picture.Data(), picture.Capacity(), &pictureBytes);
            }
            int drawWidth = 0, drawHeight = 0;
            if (decoded != 0 || !picture.PictureSize(pictureBytes, width, height, &drawWidth, &drawHeight)) {
                pacer.Skip(info.duration, cap, lt->m_nSpeed.load());
                continue;  // not drawn, no wait; the loop condition still looks at the time stamp
            }

            lt->m_nPosition = info.timestamp;
            page->SetCurrentTime(start + info.timestamp / 1000);
            if (stopped()) break;
            side.AfterDecode(lt->m_osd, drawHeight);

            const uint8_t* y = picture.Data();
            const size_t lumaBytes = size_t(drawWidth) * drawHeight;
            auto draw = [&] {
                std::lock_guard<std::mutex> lock(lt->m_csRenderer);
                lt->m_renderer.Draw(y, y + lumaBytes, y + lumaBytes * 5 / 4, uint32_t(drawWidth),
                                    uint32_t(drawHeight), page->GetAspectMode());
            };
            draw();

            SleepUnlessStopped(clock, pacer.AfterFrame(t0, clock.TickMs(), info.duration, cap, lt->m_nSpeed.load()),
                               stopped);
            int stepState = PLAY_STEP;
            lt->m_nPlayState.compare_exchange_strong(stepState, PLAY_PAUSE);  // one frame was shown
            if (lt->m_nPlayState.load() == PLAY_PAUSE) {
                lt->m_nWidth = drawWidth;
                lt->m_nHeight = drawHeight;
                lt->m_nFrameBytes = int(lumaBytes * 3 / 2);
                page->StoreLastFrame(y, drawWidth, drawHeight);
                // Redraw while paused, so that moves and aspect changes show.
                while (!stopped() && lt->m_nPlayState.load() == PLAY_PAUSE) {
                    clock.SleepMs(kSleepSliceMs);
                    draw();
                }
                pacer.Reset();
            }
        } while (!stopped() && info.timestamp < uint32_t(duration));
    }

    // End of the record, a failure or a stop.
    for (OsdText& slot : lt->m_osd) slot.text.clear();
    {
        std::lock_guard<std::mutex> lock(lt->m_csRenderer);
        lt->m_renderer.Release();
        lt->m_renderer.ResetCrop();
    }
    {
        std::lock_guard<std::mutex> lock(lt->m_csVideo);
        QK_FileClose(file);
        lt->m_pVideoFile = nullptr;
    }
    if (IsCurrentStart(*lt, generation)) {
        if (!lt->m_bStopVideo) PostMessage(page->Handle(), WM_PLAY_FILE_END, 0, 0);
        lt->m_bStopAudio = true;  // the audio routine ends with the video
        lt->m_bSeekVideo = false;
        lt->m_bOpenedDirectly = false;
        lt->m_bAudioHeld = 1;
        lt->m_nSpeed = 0;
        PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, WPARAM(&lt->m_nPosition), MakeLParam(-2, nWnd));
    }
    SignalExit();
    return nullptr;
}

// ---- the audio routine ----

void* AudioPlayThread(void* p)
{
    std::unique_ptr<PlayThreadArg> arg(static_cast<PlayThreadArg*>(p));
    LocalThread* lt = RoutineWindow(arg.get());
    if (!lt) return nullptr;
    const uint32_t generation = arg->generation;
    auto stopped = [lt, generation] { return lt->m_bStopAudio.load() || !IsCurrentStart(*lt, generation); };
    lt->m_bAudioHeld = 0;
    PlaybackPageLink* page = arg->page;
    if (!page || !InSearchRange(*page, lt->m_item.row, lt->m_bOpenedDirectly.load())) {
        if (IsCurrentStart(*lt, generation)) lt->m_bSeekAudio = false;
        SignalExit();
        return nullptr;
    }
    PlayClock& clock = CurrentPlayClock();
    const std::string path = CopyRecordPath(*page, *lt);
    QK_FileHandle* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(lt->m_csAudio);
        file = lt->m_pAudioFile = QK_FileOpen(path.c_str(), int32_t(lt->m_item.row.offset), QK_FILE_MODE_READ);
        if (file && !QK_FileHasAudio(file)) {
            QK_FileClose(file);
            file = lt->m_pAudioFile = nullptr;
        }
    }
    if (!file) {
        SignalExit();
        return nullptr;
    }
    int32_t duration = 0;
    uint32_t end = 0;
    int bits = 0, rate = 0;
    {
        std::lock_guard<std::mutex> lock(lt->m_csAudio);
        duration = QK_FileGetDuration(file);
        end = QK_FileGetEndTime(file);
        bits = QK_FileGetAudioBits(file);
        rate = int(QK_FileGetAudioSampleRate(file));
    }
    lt->m_nDuration = uint32_t(duration);
    if (!lt->m_bAudioReady) {
        lt->m_audio.CreateGraph();  // once per window, reused by later routines
        lt->m_bAudioReady = 1;
    }
    lt->m_audio.Stop();
    lt->m_audio.SetFormat(bits, rate);
    lt->m_audio.Start();
    FreeEqualizer(lt->m_pEqualizer);
    lt->m_pEqualizer = CreateEqualizer(rate);
    SetEqualizerGains(lt->m_pEqualizer);

    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE);
    std::vector<uint8_t> pcm, equalized;
    uint32_t ts = 0;
    while (int64_t(ts) < int64_t(duration)) {
        if (stopped()) break;
        if (lt->m_bSeekAudio) {
            const uint32_t target = std::min(lt->m_nSeekTime.load(), end);
            lt->m_nSeekTime = target;
            std::lock_guard<std::mutex> lock(lt->m_csAudio);
            QK_FileSeekToTime(file, target);
            lt->m_bSeekAudio = false;
        }
        uint32_t frameDuration = 0;
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(lt->m_csAudio);
            n = QK_FileReadAudioFrame(file, frame.data(), &ts, &frameDuration);
        }
        if (n <= 0) break;
        const uint32_t t0 = clock.TickMs();
        // PCM buffers follow the frame size: no block is too large for them.
        const size_t capacity = size_t(PcmCapacityFor(std::min(n, QK_FILE_FRAME_BUFFER_SIZE)));
        if (pcm.size() < capacity) pcm.resize(capacity);
        int32_t pcmBytes = 0;
        int decoded = -1;
        {
            std::lock_guard<std::mutex> lock(lt->m_csAudio);
            decoded = QK_FileDecodeAudioFrame(file, frame.data(), n, pcm.data(), int(pcm.size()), &pcmBytes);
        }
        if (decoded != 0 || pcmBytes < 0 || size_t(pcmBytes) > pcm.size()) break;

        const int speed = lt->m_nSpeed.load();
        if (speed != 0) {
            lt->m_audio.Mute(1);  // sound only at normal speed
        } else {
            lt->m_audio.Mute(0);
            const int volume = GetPlaybackVolume();
            if (volume != lt->m_nLastVolume) {
                lt->m_nLastVolume = volume;
                lt->m_audio.SetVolume(AudioVolumeFor(volume));
            }
            const uint8_t* out = pcm.data();
            size_t outBytes = size_t(pcmBytes);
            if (g_nEqTurnOn.load() == 1) {
                if (equalized.size() < pcm.size()) equalized.resize(pcm.size());
                if (bits == 8) {
                    EqualizePcm8(lt->m_pEqualizer, equalized.data(), pcm.data(), pcmBytes, 1);
                } else if (bits == 16) {
                    outBytes = size_t(pcmBytes / 2) * 2;
                    EqualizePcm16(lt->m_pEqualizer, reinterpret_cast<int16_t*>(equalized.data()),
                                  reinterpret_cast<const int16_t*>(pcm.data()), pcmBytes / 2, 1);
                } else {
                    outBytes = 0;  // other sample widths are not played through the equalizer
                }
                out = equalized.data();
            }
            for (size_t done = 0; done < outBytes && !stopped();) {
                const size_t chunk = std::min<size_t>(outBytes - done, AudioPlayer::kBufferSize);
                if (lt->m_audio.Write(out + done, int(chunk)) != AudioPlayer::kOk) break;
                done += chunk;
            }
        }

        const uint32_t elapsed = clock.TickMs() - t0;
        SleepUnlessStopped(clock, AudioSleepMs(frameDuration, elapsed, speed), stopped);
        int stepState = PLAY_STEP;
        lt->m_nPlayState.compare_exchange_strong(stepState, PLAY_PAUSE);
        while (!stopped() && (lt->m_nPlayState.load() == PLAY_PAUSE || lt->m_bAudioHeld.load() == 1)) {
            lt->m_audio.Mute(1);
            clock.SleepMs(kSleepSliceMs);
        }
        if (stopped()) break;
    }

    lt->m_audio.Stop();
    {
        std::lock_guard<std::mutex> lock(lt->m_csAudio);
        QK_FileClose(file);
        lt->m_pAudioFile = nullptr;
    }
    if (IsCurrentStart(*lt, generation)) {
        lt->m_bSeekAudio = false;
        lt->m_bAudioHeld = 1;
    }
    SignalExit();
    return nullptr;
}
