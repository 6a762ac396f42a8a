#include "exports/cut_writer.h"

#include "exports/backup_names.h"
#include "exports/record_range.h"
#include "exports/target_file.h"
#include "recorder/custommp4_layout.h"

#include <cerrno>
#include <set>

namespace {

// One part being written, finished by Close or removed.
class PartWriter {
public:
    ~PartWriter() { QK_FileClose(m_file); }

    // Creates the part and gives it the source's channel, picture and sound. Not Succeeded when any of it
    // failed: the target (it could not be created or written, as errno says) or the source (the writer
    // refused a value of its header, such as a sample rate no record can hold).
    ExportResult Open(const std::string& path, QK_FileHandle* source, uint32_t startTime)
    {
        m_file = QK_FileOpenNew(path.c_str());
        if (!m_file) return WriteFailure(errno);
        m_frames = 0;
        errno = 0;
        if (SetHeader(source, startTime)) return ExportResult::Done;
        return errno != 0 ? WriteFailure(errno) : ExportResult::SourceFailed;
    }
    bool IsOpen() const { return m_file != nullptr; }
    int Frames() const { return m_frames; }
    int64_t Length() const { return QK_FileGetWrittenLength(m_file); }
    bool WriteFailed() const { return QK_FileWriteFailed(m_file) != 0; }

    // Writes a frame with its time stamp on the part's own time line; false when the writer refused it.
    bool Write(const RecordRangeReader::Frame& f, uint32_t timestamp)
    {
        const int r = f.audio
            ? QK_FileWriteAudioFrame(m_file, f.data, f.length, timestamp)
            : QK_FileWriteVideoFrame(m_file, f.data, f.length, timestamp,
                                     custommp4_is_key_frame(f.type) ? QK_FILE_KEY_FRAME : 0);
        if (r < 0) return false;
        ++m_frames;
        return true;
    }
    // Finishes the part, which then gets its name; false when the finishing writes failed.
    bool Close()
    {
        QK_FileHandle* file = m_file;
        m_file = nullptr;
        return QK_FileClose(file) == 1;
    }
    // Gives the part up: nothing of it is left.
    void Abandon()
    {
        QK_FileAbandon(m_file);
        m_file = nullptr;
    }

private:
    bool SetHeader(QK_FileHandle* source, uint32_t startTime)
    {
        if (QK_FileSetChannel(m_file, QK_FileGetChannel(source)) != 1) return false;
        const uint32_t videoFrames = QK_FileGetVideoFrameCount(source);
        if (videoFrames > 0) {
            const float rate = float(AviFrameRate(videoFrames, QK_FileGetVideoDuration(source)));
            if (QK_FileSetVideoProperties(m_file, QK_FileGetWidth(source), QK_FileGetHeight(source), rate, 0) != 1)
                return false;
        }
        if (QK_FileHasAudio(source) && QK_FileCopyAudioProperties(m_file, source) != 1) return false;
        return QK_FileSetStartTime(m_file, startTime) == 1;
    }

    QK_FileHandle* m_file = nullptr;
    int m_frames = 0;
};

}  // namespace

std::string CutPartPath(const std::string& target, int n)
{
    if (n <= 1) return target;
    const size_t slash = target.find_last_of('/');
    size_t dot = target.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = target.size();
    return target.substr(0, dot) + "_part" + std::to_string(n) + target.substr(dot);
}

CutFileResult CutToRecordFile(const std::string& recordPath, int32_t base, uint32_t start, uint32_t end,
                              const std::string& target, const CutWriterHooks& hooks, const CutWriterOptions& options)
{
    CutFileResult out;
    auto log = [&](const std::string& line) {
        if (hooks.log) hooks.log(line);
    };
    RecordRangeReader range(recordPath, base, start, end);
    QK_FileHandle* source = range.Record();
    if (!source) return out;  // SourceFailed
    if (SameFile(recordPath, target)) {
        out.result = ExportResult::TargetFailed;
        return out;
    }

    PartWriter part;
    uint32_t partBase = 0;  // time stamp of the part's first frame
    size_t finished = 0;  // parts closed complete, under their names
    auto closePart = [&] { return part.Close() && ++finished > 0; };
    auto fail = [&](ExportResult result) {
        part.Abandon();  // a part in hand, or one whose close failed, left nothing
        for (size_t i = 0; i < finished; ++i) RemovePartialTarget(out.files[i]);
        out.files.clear();
        out.result = result;
        return out;
    };
    // Opens the next part at `first`; the failure's result otherwise. A later part's name is checked as
    // the first one's was: one that is taken gets _1, _2 ...
    std::set<std::string> taken{target};
    auto openPart = [&](const RecordRangeReader::Frame& first) {
        const int n = int(out.files.size()) + 1;
        const std::string path = n == 1 ? target : UniqueTargetPath(CutPartPath(target, n), taken);
        out.files.push_back(path);
        partBase = first.timestamp;
        const ExportResult opened = part.Open(path, source, first.time);
        if (opened != ExportResult::Done && opened != ExportResult::SourceFailed) log("openfile error");
        return opened;
    };

    RecordRangeReader::Frame frame;
    for (;;) {
        if (hooks.stopRequested && hooks.stopRequested()) return fail(ExportResult::Stopped);
        if (range.Next(frame) != RecordRangeReader::Step::Frame) break;
        // A part near its limit ends before a key frame, so that every part plays from its start.
        const bool key = !frame.audio && custommp4_is_key_frame(frame.type);
        if (part.IsOpen() && key && part.Frames() > 0 && part.Length() + frame.length > options.partLength) {
            if (!closePart()) return fail(WriteFailure(errno));
        }
        if (!part.IsOpen()) {
            const ExportResult opened = openPart(frame);
            if (opened != ExportResult::Done) return fail(opened);
        }
        if (!part.Write(frame, frame.timestamp - partBase)) {
            const int error = errno;
            if (part.WriteFailed() || part.Frames() == 0) return fail(WriteFailure(error));
            // The readable limit: the part ends here and the frame opens the next one.
            if (!closePart()) return fail(WriteFailure(errno));
            const ExportResult opened = openPart(frame);
            if (opened != ExportResult::Done) return fail(opened);
            if (!part.Write(frame, 0)) return fail(WriteFailure(errno));
        }
        if (hooks.progress) hooks.progress(frame.time);
    }
    const bool cutShort = range.CutShort();
    if (cutShort) log("error file " + target);
    if (!part.IsOpen()) {
        // Not one frame in the range: the record has nothing there that could be read.
        out.result = ExportResult::SourceFailed;
        return out;
    }
    if (!closePart()) return fail(WriteFailure(errno));
    out.result = cutShort ? ExportResult::Partial : ExportResult::Done;
    return out;
}
