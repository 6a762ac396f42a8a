// The exports of a record: the whole record into AVI, a time range of it into AVI, and the cut of a
// range into record files. An AVI file exists exactly when the result is a success or a part; the cut
// lists exactly the files it left, each a record the reader opens; and with a target that can always be
// written, a damaged source is never reported as a target failure. The first input byte picks the export
// (bits 4-5: 0 the whole record, 1 a range into AVI, 2 and 3 the cut of a range; one export per input
// keeps the runs short) and the range (bits 0-3 and 6-7, in seconds from the record's start); the rest
// is the record file.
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

bool Written(ConversionResult r) { return r == ConversionResult::Succeeded || r == ConversionResult::Partial; }

void CheckSourceSide(ConversionResult r)
{
    Check(r != ConversionResult::TargetFailed && r != ConversionResult::DiskFull,
          "a source problem is never reported as a target failure");
    Check(r != ConversionResult::Stopped, "nothing asked it to stop");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string path = fuzzsupport::WriteScratchFile("record.kvz", data + 1, size - 1);
    const std::string avi = fuzzsupport::ScratchFolder() + "/record.avi";
    const std::string range = fuzzsupport::ScratchFolder() + "/range.avi";
    const std::string cut = fuzzsupport::ScratchFolder() + "/cut.kvz";

    const unsigned exportKind = (choice >> 4) & 3;
    if (exportKind == 0) {
        const ConversionResult whole = ConvertRecordToAvi(path, avi, {});
        CheckSourceSide(whole);
        Check(Exists(avi) == Written(whole), "an AVI exists exactly for success and part");
        ::unlink(avi.c_str());
        return 0;
    }

    // The range: from the record's start or `choice % 16` seconds into it, to its end or 4 s later.
    uint32_t start = kRecordStart, end = kRecordEnd;
    QK_FileHandle* h = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_READ);
    if (h) {
        const uint32_t t0 = QK_FileGetStartTime(h);
        QK_FileClose(h);
        if (choice & 0x80) start = t0 + (choice & 0x0F);
        if (choice & 0x40) end = t0 + (choice & 0x0F) + 4;
    }
    if (exportKind == 1) {
        const ConversionResult part = ConvertRangeToAvi(path, 0, start, end, range, {});
        CheckSourceSide(part);
        Check(Exists(range) == Written(part), "a range's AVI exists exactly for success and part");
        ::unlink(range.c_str());
        return 0;
    }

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
    return 0;
}
