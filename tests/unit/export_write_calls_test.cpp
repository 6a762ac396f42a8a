// How the conversions write their files: a record of many small frames (a CIF picture is a few KiB, a
// voice frame 40 ms of sound) reaches the disk in the byte layer's large writes, not in one or more
// system calls a frame. Writes a frame kept parallel conversions busy in the kernel.
#include "exports/record_to_avi.h"
#include "exports/record_to_mp4.h"
#include "platform/fd_io.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/counted_writes.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

TEST(ExportWriteCalls, AviAndMp4FilesAreWrittenInLargeWrites)
{
    fixture::TempFolder dir{"kalvo_writes_"};
    converter_fixture::Spec spec;
    spec.audio = converter_fixture::Audio::Adpb;
    spec.videoFrames = 300;
    spec.distinctFrames = 30;
    spec.minVideoBytes = 2000;
    spec.audioStepMs = 40;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 300);
    const std::string record = (dir / "in.kvz").string();
    ASSERT_TRUE(made.builder.WriteFile(record));

    struct Case {
        const char* name;
        std::function<ExportResult(const std::string&)> convert;
    };
    const Case cases[] = {
        {"out.avi", [&](const std::string& target) { return ConvertRecordToAvi(record, target, {}); }},
        {"out.mp4", [&](const std::string& target) { return ConvertRecordToMp4(record, target, {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = (dir / c.name).string();
        fixture::CountedWrites writes;
        const ExportResult result = c.convert(target);
        writes.Stop();
        ASSERT_EQ(result, ExportResult::Done);
        // 300 pictures and 300 voice frames in some 700 KiB: full 64 KiB buffers and a few for the
        // header, the index and the MP4 index moved to the front. A write a frame would make 600.
        const uint64_t size = fs::file_size(target);
        EXPECT_LE(uint64_t(writes.Count()), 2 * (size >> 16) + 16) << size << " bytes";
    }
}
