// Drive roots and the recognition of recorder media. A "drive root" here is a mounted volume (under /media,
// /run/media or /mnt; never "/"), or exactly the folders listed in KALVO_MEDIA_ROOTS=dir1:dir2.
// The recognition itself is a pure function of a root list, so tests can hand it any roots.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace drives {

// Mount points of /proc/self/mountinfo (in that file's format) that lie under /media, /run/media or /mnt.
std::vector<std::string> MountedVolumes(const std::string& mountinfoText);

// The current drive roots: the existing folders of KALVO_MEDIA_ROOTS when it is set, else the mounted
// volumes.
std::vector<std::string> LogicalDriveRoots();

// True when `path` names an existing file or folder.
using ExistsFn = std::function<bool(const std::string& path)>;

// The roots that hold a recorder medium: "INDEX00.bin", "INDEX01.bin" and "YOVADVR" (file or folder),
// found without regard to case. "A:\", "B:\" and "C:\" are never media. Each root is returned without
// trailing slashes or backslashes, in list order.
std::vector<std::string> FindRecorderRoots(const std::vector<std::string>& roots);
std::vector<std::string> FindRecorderRoots(const std::vector<std::string>& roots, const ExistsFn& entryExists);

// Why a drive root is not searched, for telling the user. Only roots worth a word are reported: every
// folder the user listed in KALVO_MEDIA_ROOTS, and mounted volumes that hold some but not all of the
// three entries (a medium that looks damaged); other volumes (any USB stick) are passed over silently.
enum class RootProblem { Missing, NotRecorderMedium };
struct UnusableRoot {
    std::string root;
    RootProblem problem;
};
std::vector<UnusableRoot> FindUnusableRoots();
// The same over given roots: `listed` roots are always reported, volumes only when they look like media.
std::vector<UnusableRoot> FindUnusableRoots(const std::vector<std::string>& listed,
                                            const std::vector<std::string>& volumes, const ExistsFn& entryExists);

// The roots concatenated, each without trailing separators; a change of this text means the set of
// volumes changed.
std::string DriveLettersText(const std::vector<std::string>& roots);

// True when every one of `roots` is among `driveRoots`, compared as whole paths (trailing separators
// aside): "/media/u/DVR" is not present because "/media/u/DVR2" is.
bool AllRootsPresent(const std::vector<std::string>& roots, const std::vector<std::string>& driveRoots);

}  // namespace drives
