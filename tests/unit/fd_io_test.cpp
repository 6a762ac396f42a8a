/*
 * Checks reads and writes on a file descriptor, at the current position and at given offsets,
 * including short files, offsets out of range and a bad descriptor.
 */
#include "platform/fd_io.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

TEST(FdIo, ReadsWhatIsThereAndWritesInPlace)
{
    fixture::TempFolder dir{"kalvo_fdio_"};
    const std::string path = (dir / "f.bin").string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);

    ASSERT_TRUE(fdio::WriteAll(fd, "abcdef", 6));
    // Two bytes at offset 1 turn "abcdef" into "aXYdef".
    ASSERT_TRUE(fdio::WriteAllAt(fd, "XY", 2, 1));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 6) << "a positioned write leaves the position alone";

    char buf[16] = {};
    EXPECT_EQ(fdio::ReadUpTo(fd, buf, sizeof buf, 0), 6u);
    EXPECT_EQ(std::string(buf, 6), "aXYdef");
    EXPECT_TRUE(fdio::ReadAt(fd, buf, 3, 3));
    // Only bytes 3 to 5 exist from offset 3 on, so three can be read exactly but four cannot.
    EXPECT_FALSE(fdio::ReadAt(fd, buf, 4, 3)) << "a short file is a failed exact read";
    EXPECT_EQ(fdio::ReadUpTo(fd, buf, 4, 100), 0u);

    // Offsets a file position cannot hold are refused instead of wrapping to negative ones.
    EXPECT_EQ(fdio::ReadUpTo(fd, buf, 4, UINT64_MAX - 1), 0u);
    EXPECT_FALSE(fdio::WriteAllAt(fd, "Z", 1, UINT64_MAX));
    ::close(fd);

    // A bad descriptor gives false or zero bytes.
    EXPECT_FALSE(fdio::WriteAll(-1, "a", 1));
    EXPECT_EQ(fdio::ReadUpTo(-1, buf, 1, 0), 0u);
}
