// The frame buffers of the exports: a thread's next export reuses the buffer its last one gave back, and
// two exports alive at once (a range export beside the record it reads, another thread's export) never
// read into the same memory.
#include "exports/frame_buffer.h"
#include "recorder/qk_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

TEST(FrameBuffer, BuffersAliveAtOnceAreApartAndAGivenBackOneIsReused)
{
    const uint8_t* given = nullptr;
    {
        FrameBuffer first;
        FrameBuffer second;
        ASSERT_NE(first.get(), nullptr);
        ASSERT_NE(first.get(), second.get());
        // Each is whole (AddressSanitizer checks the size).
        std::memset(first.get(), 1, QK_FILE_FRAME_BUFFER_SIZE);
        std::memset(second.get(), 2, QK_FILE_FRAME_BUFFER_SIZE);
        EXPECT_EQ(first.get()[QK_FILE_FRAME_BUFFER_SIZE - 1], 1);
        given = second.get();  // destroyed first: it becomes the spare
    }
    FrameBuffer next;
    EXPECT_EQ(next.get(), given);

    const uint8_t* elsewhere = nullptr;
    std::thread other([&] {
        FrameBuffer there;
        elsewhere = there.get();
        std::memset(there.get(), 3, QK_FILE_FRAME_BUFFER_SIZE);
    });
    other.join();
    EXPECT_NE(elsewhere, next.get()) << "another thread's export never takes this thread's buffer";
}

}  // namespace
