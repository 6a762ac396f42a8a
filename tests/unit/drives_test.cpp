// Recognition of recorder media among drive roots, and the mounted volumes that count as drive roots.
#include "platform/qt/drives.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <strings.h>

namespace fs = std::filesystem;

namespace {

using fixture::TempFolder;

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// lookup right after finds it. The parent folder must exist already; a failed open goes unreported
// here.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

TEST(FindRecorderRoots, NeedsBothIndexFilesAndTheMarkerInAnyCase)
{
    TempFolder tmp;
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        // Makes YOVADVR a folder instead of a file; the "markerFolder" case shows that either kind
        // counts as the marker.
        bool dirMarker;
        bool medium;
    };
    const Case cases[] = {
        {"full", {"INDEX00.bin", "INDEX01.bin", "YOVADVR"}, false, true},
        {"lower", {"index00.bin", "index01.BIN", "yovadvr"}, false, true},
        {"markerFolder", {"INDEX00.bin", "INDEX01.bin"}, true, true},
        {"noMarker", {"INDEX00.bin", "INDEX01.bin"}, false, false},
        {"oneIndex", {"INDEX00.bin", "YOVADVR"}, false, false},
        {"empty", {}, false, false},
    };
    std::vector<std::string> roots;
    for (const Case& c : cases) {
        fs::path root = tmp.Path() / c.name;
        fs::create_directories(root);
        for (const char* e : c.entries) Touch(root / e);
        if (c.dirMarker) fs::create_directories(root / "YOVADVR");
        // Roots go in with a trailing slash while the expected paths have none, so the test also
        // pins that the result is stripped of it.
        roots.push_back(root.string() + "/");
    }
    std::vector<std::string> expected;
    // Built in the order of the cases, so the comparison fixes the order of the results too: full,
    // lower, markerFolder.
    for (const Case& c : cases)
        if (c.medium) expected.push_back((tmp.Path() / c.name).string());
    EXPECT_EQ(drives::FindRecorderRoots(roots), expected);
}

TEST(FindRecorderRoots, FloppyAndSystemLettersAreNeverMedia)
{
    // With a lookup that finds everything, only the rule about the root itself can reject one. The
    // upper-case A:, B: and C: and the bare "/" drop out, while "D:\" comes back as "D:". The
    // letters are compared with their case, so "c:\" stays.
    auto everything = [](const std::string&) { return true; };
    std::vector<std::string> roots{"A:\\", "B:\\", "C:\\", "D:\\", "c:\\", "/"};
    EXPECT_EQ(drives::FindRecorderRoots(roots, everything), (std::vector<std::string>{"D:", "c:"}));
}

TEST(MountedVolumes, OnlyVolumesUnderTheMediaFolders)
{
    // The fifth field is the mount point, where the kernel writes a space as the octal escape
    // \040. Only the first two lines carry an optional "shared:" field before the dash, so fields
    // after the mount point cannot be found by a fixed count. /media itself is no volume, and
    // /mediafiles shares only the beginning of the name, not the folder.
    const std::string mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/user/CARD rw shared:2 - vfat /dev/sdb1 rw\n"
        "41 22 8:18 / /run/media/ann/My\\040Disk rw - vfat /dev/sdb2 rw\n"
        "42 22 8:19 / /mnt/usb rw - vfat /dev/sdb3 rw\n"
        "43 22 0:5 / /media rw - tmpfs tmpfs rw\n"
        "44 22 0:6 / /mediafiles rw - tmpfs tmpfs rw\n"
        "45 22 0:7 / /home rw - ext4 /dev/sda2 rw\n";
    EXPECT_EQ(drives::MountedVolumes(mountinfo),
              (std::vector<std::string>{"/media/user/CARD", "/run/media/ann/My Disk", "/mnt/usb"}));
}

TEST(LogicalDriveRoots, EnvironmentListIsTakenExactly)
{
    TempFolder tmp;
    fs::create_directories(tmp.Path() / "a");
    fs::create_directories(tmp.Path() / "b");
    const std::string a = (tmp.Path() / "a").string(), b = (tmp.Path() / "b").string();
    // Three things in one list: the empty entry between the two colons is skipped, the folder
    // "gone" is dropped because it was never created, and the other two keep their order.
    const std::string list = a + "::" + b + ":" + (tmp.Path() / "gone").string();
    ::setenv("KALVO_MEDIA_ROOTS", list.c_str(), 1);
    // A check that does not stop the test, so the variable is removed again even on failure and
    // cannot leak into later tests of the process.
    EXPECT_EQ(drives::LogicalDriveRoots(), (std::vector<std::string>{a, b})) << "missing folders are no volumes";
    ::unsetenv("KALVO_MEDIA_ROOTS");
    // Each root loses its trailing separator, and here the pieces follow each other directly: "E:"
    // and "/media/x" give "E:/media/x".
    EXPECT_EQ(drives::DriveLettersText({"E:\\", "/media/x/"}), "E:/media/x");
}

// A watched medium is present only when its whole path is among the drive roots.
TEST(AllRootsPresent, WholePathsOnly)
{
    // The third row shows that a trailing slash does not matter, the fourth that order does not.
    // With nothing watched, nothing can be missing, so the empty row counts as present.
    const struct {
        std::vector<std::string> watched, drives;
        bool present;
    } cases[] = {
        {{"/media/u/DVR"}, {"/media/u/DVR2"}, false},  // a longer name that begins with it
        {{"/media/u/DVR2"}, {"/media/u/DVR"}, false},
        {{"/media/u/DVR"}, {"/media/u/DVR2", "/media/u/DVR/"}, true},
        {{"/media/u/DVR", "/mnt/card"}, {"/mnt/card", "/media/u/DVR"}, true},
        {{"/media/u/DVR", "/mnt/card"}, {"/media/u/DVR"}, false},
        {{"/media/u"}, {"/media/u/DVR"}, false},       // a folder above a volume is no volume
        {{}, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drives::AllRootsPresent(c.watched, c.drives), c.present)
            << ::testing::PrintToString(c.watched) << " in " << ::testing::PrintToString(c.drives);
}

// Listed folders are always accounted for; a mounted volume is named only when it looks like a medium
// that lacks an entry, so an ordinary stick stays silent.
TEST(FindUnusableRoots, ListedFoldersAlwaysVolumesOnlyWhenTheyLookLikeMedia)
{
    TempFolder tmp;
    // Creates a folder with the given one-byte files and returns its path without a trailing
    // slash, the form in which the results are compared below.
    auto folder = [&](const char* name, std::vector<const char*> entries) {
        fs::create_directories(tmp.Path() / name);
        for (const char* e : entries) Touch(tmp.Path() / name / e);
        return (tmp.Path() / name).string();
    };
    const std::string medium = folder("medium", {"index00.bin", "INDEX01.bin", "yovadvr"});
    const std::string stick = folder("stick", {"photo.jpg"});
    const std::string partial = folder("partial", {"INDEX00.bin", "INDEX01.bin"});
    const std::string gone = (tmp.Path() / "gone").string();
    // Looks a name up without regard to case by listing its parent folder, since the file system
    // itself may tell "index00.bin" from "INDEX00.bin". The iterator throws when the parent does
    // not exist, so a missing root has to be recognised before any entry inside it is asked for. A
    // path ending in a slash has an empty file name and matches nothing.
    auto exists = [](const std::string& p) {
        const fs::path path(p);
        for (const auto& e : fs::directory_iterator(path.parent_path()))
            if (strcasecmp(e.path().filename().c_str(), path.filename().c_str()) == 0) return true;
        return false;
    };
    using drives::RootProblem;
    // The complete medium is left out and the other three are reported in list order. The stick is
    // passed with a slash and must come back without one, as a folder that exists but is no
    // medium.
    const auto listed = drives::FindUnusableRoots({medium, stick + "/", partial, gone}, {}, exists);
    // Fatal, because the lines below index the vector.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].root, stick);
    EXPECT_EQ(listed[0].problem, RootProblem::NotRecorderMedium);
    EXPECT_EQ(listed[1].root, partial);
    EXPECT_EQ(listed[1].problem, RootProblem::NotRecorderMedium);
    EXPECT_EQ(listed[2].root, gone);
    EXPECT_EQ(listed[2].problem, RootProblem::Missing);

    // The same folders as mounted volumes: the medium lacks nothing and the stick has no recorder
    // entry at all, so both stay silent. The partial one has both index files but no YOVADVR, and
    // is named.
    const auto volumes = drives::FindUnusableRoots({}, {medium, stick, partial}, exists);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].root, partial);
}
