/*
 * Checks path joining, file lookup that ignores case, the place of diagnostic logs, and the
 * little-endian reader and writer. The two tests that touch the disk work in a temporary folder
 * named after the process id and remove it last.
 */
#include "platform/paths.h"
#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(Paths, JoinUsesOneSlashAndTurnsBackslashes)
{
    struct Case { const char* a; const char* b; const char* want; };
    const Case cases[] = {
        {"/media/disk", "yov00001.kvz", "/media/disk/yov00001.kvz"},
        {"/media/disk/", "/INDEX00.bin", "/media/disk/INDEX00.bin"},
        {"/media/disk\\", "\\YOVADVR", "/media/disk/YOVADVR"},
        {"", "a.txt", "a.txt"},
        {"dir", "", "dir"},
        {"/", "x", "/x"},
        {"C:\\", "BackUpFile", "C:/BackUpFile"},
    };
    for (const Case& c : cases) EXPECT_EQ(paths::Join(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(Paths, FindNoCasePrefersExactAndFindsOtherCase)
{
    fs::path dir = fs::temp_directory_path() / ("kalvo_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "index00.BIN") << "x";
    // The file on disk is index00.BIN, so the answer must carry the stored spelling, not the one
    // asked for.
    EXPECT_EQ(paths::FindNoCase(dir.string(), "INDEX00.bin"), (dir / "index00.BIN").string());
    EXPECT_EQ(paths::FindNoCase(dir.string(), "INDEX01.bin"), "");
    // With no match, ResolveNoCase still gives the joined path as asked.
    EXPECT_EQ(paths::ResolveNoCase(dir.string(), "INDEX01.bin"), (dir / "INDEX01.bin").string());
    EXPECT_EQ(paths::FindNoCase((dir / "missing").string(), "a"), "");
    fs::remove_all(dir);
}

TEST(Paths, DiagnosticLogsGoToTheStateFolder)
{
    fs::path dir = fs::temp_directory_path() / ("kalvo_state_" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    // Of the given path only the file name is kept; the call itself makes the kalvoplayer folder.
    EXPECT_EQ(paths::DiagnosticLogPath("c:\\kalvoplay.txt"), (dir / "kalvoplayer" / "kalvoplay.txt").string());
    EXPECT_TRUE(fs::is_directory(dir / "kalvoplayer"));
    fs::remove_all(dir);
}

TEST(LittleEndian, ReaderStopsAtTheEndAndWriterRoundTrips)
{
    uint8_t buf[10] = {};
    le::Writer w(buf, sizeof buf);
    w.w32(0x11223344u);
    w.w16(0xBEEF);
    w.w32(0xFFFFFFFEu);
    EXPECT_TRUE(w.ok);
    w.w8(1);
    // 4 + 2 + 4 bytes have filled all 10, so one more byte must clear ok.
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(buf[0], 0x44);
    le::Reader r(buf, sizeof buf);
    EXPECT_EQ(r.r32(), 0x11223344u);
    EXPECT_EQ(r.r16(), 0xBEEF);
    EXPECT_EQ(le::i32(buf + 6), -2);
    r.skip(4);
    // 6 bytes read and 4 skipped end exactly at 10, which is no error yet; the next read is.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.r8(), 0);
    EXPECT_FALSE(r.ok);
}
