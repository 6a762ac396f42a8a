// Positioned file access, its 0x8000000 limit, and the context mutex.
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CustomMp4Io : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = (dir_ / "data.bin").string();
    }

    // Wraps a plain stdio stream in a handle without custommp4_open, so the file needs no record
    // headers. The caller ends it with custommp4_destroy.
    custommp4_handle* Handle(const char* mode)
    {
        auto* h = new custommp4_handle;
        h->file = std::fopen(path_.c_str(), mode);
        EXPECT_NE(h->file, nullptr);
        return h;
    }

    fixture::TempFolder dir_{"kalvo_io_"};
    std::string path_;
};

}  // namespace

TEST_F(CustomMp4Io, ReadsAtTheCurrentPositionAndRefusesPositionsOutOfReach)
{
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        const std::vector<uint8_t> bytes = fixture::Payload(1000, 7);
        std::fwrite(bytes.data(), bytes.size(), 1, f);
        std::fclose(f);
    }
    const std::vector<uint8_t> want = fixture::Payload(1000, 7);
    custommp4_handle* h = Handle("rb");
    uint8_t buf[16];

    custommp4_set_pos(h, 100);
    EXPECT_EQ(custommp4_read_data(h, buf, 8), 1);
    EXPECT_EQ(0, std::memcmp(buf, want.data() + 100, 8));
    EXPECT_EQ(custommp4_read_data(h, buf, 8), 1);  // follows on without a seek
    EXPECT_EQ(0, std::memcmp(buf, want.data() + 108, 8));
    EXPECT_EQ(custommp4_get_pos(h), 116);

    // Only five bytes are left at 995, so the read of eight fails, yet the position becomes 995 +
    // 8 = 1003.
    custommp4_set_pos(h, 995);  // runs past the end: fails, the position still moves on
    EXPECT_EQ(custommp4_read_data(h, buf, 8), 0);
    EXPECT_EQ(custommp4_get_pos(h), 1003);

    struct Case { int64_t pos; const char* line; };
    // The limit itself is already refused. The second position, cut to 32 bits, would be 16 and
    // would read valid bytes, so the check has to see all 64 bits.
    const Case refused[] = {
        {0x8000000, "custommp4_read_data:file_pos=134217728\n"},
        {0x100000010, "custommp4_read_data:file_pos=4294967312\n"},  // would be 16 in 32 bits
        {-8, "custommp4_read_data:file_pos=-8\n"},
    };
    for (const Case& c : refused) {
        custommp4_set_pos(h, c.pos);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(custommp4_read_data(h, buf, 8), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
    // 16 bytes under the limit, so the range check lets it pass; the read fails at the end of the
    // file and prints nothing.
    custommp4_set_pos(h, 0x7FFFFF0);  // below the limit but past the end of the file
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(custommp4_read_data(h, buf, 8), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(custommp4_destroy(h), 1);
}

// Unlike a read, a write at the limit only prints its line: the four bytes land there and the
// position moves on to 0x8000004.
TEST_F(CustomMp4Io, WritesOutOfReachAreReportedButStillWritten)
{
    custommp4_handle* h = Handle("w+b");
    custommp4_set_pos(h, 0x8000000);
    ::testing::internal::CaptureStdout();
    custommp4_write_data(h, "abcd", 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "custommp4_write_data:file_pos=134217728\n");
    EXPECT_EQ(custommp4_get_pos(h), 0x8000004);
    // Going back to a low position must overwrite in place and leave the file length as it is.
    custommp4_set_pos(h, 4);
    custommp4_write_data(h, "xy", 2);
    // The handle goes first, because buffered bytes may reach the file only when its stream is
    // closed.
    custommp4_destroy(h);
    EXPECT_EQ(fs::file_size(path_), 0x8000004u);
    // Reads back through plain stdio, so the check does not depend on the limit that
    // custommp4_read_data applies.
    FILE* f = std::fopen(path_.c_str(), "rb");
    char got[6] = {};
    std::fread(got, 6, 1, f);
    EXPECT_EQ(std::string(got + 4, 2), "xy");
    std::fseek(f, 0x8000000, SEEK_SET);
    std::fread(got, 4, 1, f);
    EXPECT_EQ(std::string(got, 4), "abcd");
    std::fclose(f);
}

TEST_F(CustomMp4Io, TheMutexHoldsOffRandomAccessReadsOfOtherThreadsButNotItsOwner)
{
    fixture::RecordBuilder b;
    b.AddSegment().Video(0, 3, fixture::Payload(10, 1)).Video(40, 0, fixture::Payload(10, 2));
    ASSERT_TRUE(b.WriteFile(path_));
    custommp4_handle* h = custommp4_open(path_.c_str(), 0, 0);
    ASSERT_NE(h, nullptr);

    // The seek that follows takes the same mutex on this thread, so a mutex that is not recursive
    // would hang there.
    EXPECT_EQ(custommp4_lock(h), 1);
    // The owner may call the locking operations while it holds the lock.
    EXPECT_EQ(custommp4_seek_to_time_stamp(h, 0), 1);

    // Atomic because the reader thread sets it while this thread polls it.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        uint8_t buf[64];
        uint32_t ts = 0, dur = 0;
        uint8_t type = 0;
        // Blocks until the unlock below, then returns the ten bytes of the first video frame.
        EXPECT_EQ(custommp4_read_video_frame(h, buf, sizeof buf, &ts, &dur, &type), 10);
        done = true;
    });
    // Gives the reader time to start and reach the mutex; a read that was not held off would
    // normally have set done by the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(custommp4_unlock(h), 1);
    // The reader uses h and done by reference, so it must end before the handle is destroyed.
    reader.join();
    EXPECT_TRUE(done.load());
    custommp4_destroy(h);
}
