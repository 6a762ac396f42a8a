// The exports of a record: the whole record into AVI, a time range of it into AVI, and the cut of a
// range into record files. An AVI file exists exactly when the result is a success or a part; the cut
// lists exactly the files it left, each a record the reader opens; and with a target that can always be
// written, a damaged source is never reported as a target failure. The first input byte picks the exports
// (bits 4-5: 0 the whole record into AVI, 1 a range into AVI, 2 the cut of a range, 3 all three; one
// export per input keeps most runs short) and the range (bits 0-3 and 6-7, in seconds from the record's
// start); the rest is the record file.
#include "exports/cut_writer.h"
#include "exports/record_range.h"
#include "exports/record_to_avi.h"
#include "fuzz/fuzz_support.h"
#include "recorder/qk_file.h"

#include <sys/stat.h>
#include <unistd.h>

using fuzzsupport::Check;

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool Written(ExportResult r) { return r == ExportResult::Done || r == ExportResult::Partial; }

void CheckSourceSide(ExportResult r)
{
    Check(r != ExportResult::TargetFailed && r != ExportResult::DiskFull && r != ExportResult::TooLarge,
          "a source problem is never reported as a target failure");
    Check(r != ExportResult::Stopped, "nothing asked it to stop");
}

void CheckWhole(const std::string& path)
{
    const std::string avi = fuzzsupport::ScratchFolder() + "/record.avi";
    const ExportResult whole = ConvertRecordToAvi(path, avi, {});
    CheckSourceSide(whole);
    Check(Exists(avi) == Written(whole), "an AVI exists exactly for success and part");
    ::unlink(avi.c_str());
}

void CheckRange(const std::string& path, uint32_t start, uint32_t end)
{
    const std::string range = fuzzsupport::ScratchFolder() + "/range.avi";
    const ExportResult part = ConvertRangeToAvi(path, 0, start, end, range, {});
    CheckSourceSide(part);
    Check(Exists(range) == Written(part), "a range's AVI exists exactly for success and part");
    ::unlink(range.c_str());
}

void CheckCut(const std::string& path, uint32_t start, uint32_t end)
{
    const std::string cut = fuzzsupport::ScratchFolder() + "/cut.kvz";
    const CutFileResult r = CutToRecordFile(path, 0, start, end, cut);
    CheckSourceSide(r.result);
    Check(Written(r.result) == !r.files.empty(), "a cut names its files exactly when it wrote some");
    for (const std::string& file : r.files) {
        QK_FileHandle* out = QK_FileOpen(file.c_str(), 0, QK_FILE_MODE_READ);
        Check(out != nullptr, "every file of a cut is a record the reader opens");
        if (out) QK_FileClose(out);
        ::unlink(file.c_str());
    }
    Check(!Exists(cut), "a cut that wrote nothing leaves nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string path = fuzzsupport::WriteScratchFile("record.kvz", data + 1, size - 1);
    const unsigned exports = (choice >> 4) & 3;
    if (exports == 0 || exports == 3) CheckWhole(path);
    if (exports == 0) return 0;

    // The range: from the record's start or `choice % 16` seconds into it, to its end or 4 s later.
    uint32_t start = kRecordStart, end = kRecordEnd;
    QK_FileHandle* h = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_READ);
    if (h) {
        const uint32_t t0 = QK_FileGetStartTime(h);
        QK_FileClose(h);
        if (choice & 0x80) start = t0 + (choice & 0x0F);
        if (choice & 0x40) end = t0 + (choice & 0x0F) + 4;
    }
    if (exports == 1 || exports == 3) CheckRange(path, start, end);
    if (exports == 2 || exports == 3) CheckCut(path, start, end);
    return 0;
}
