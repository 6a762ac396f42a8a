/*
 * Reads the mount table or the KALVO_MEDIA_ROOTS list into a set of root paths, then sorts those
 * roots into usable recorder media and ones worth reporting. The variable, when set and not empty,
 * replaces the mount table entirely, both for the drive roots and for the problem report. The
 * overloads that take an existence test do the deciding; the shorter ones feed them the live
 * system and a lookup that ignores case. Nothing is cached, so each call sees the current state.
 */
#include "platform/qt/drives.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace drives {

namespace {

// mountinfo escapes blanks and the like as \ooo.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        // Three octal digits must follow the backslash, else it is copied as it stands. "\040"
        // gives 0*64 + 4*8 + 0 = 32, a blank; the loop's own step then passes the last digit.
        if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Strictly below `base`: "/media/usb" is under "/media", but "/media" itself and "/mediafoo" are
// not. The size test comes first so that the index after `base` is valid.
bool Under(const std::string& path, const std::string& base)
{
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

// Stops at one character, so "/" stays "/" instead of becoming empty.
std::string TrimSeparators(std::string s)
{
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

}  // namespace

std::vector<std::string> MountedVolumes(const std::string& mountinfoText)
{
    std::vector<std::string> out;
    std::istringstream in(mountinfoText);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        // The mount point is the fifth field. Splitting on blanks comes before unescaping, since
        // an unescaped blank in a name would cut the path short.
        if (!(fields >> id >> parent >> devno >> root >> mountPoint)) continue;
        std::string path = Unescape(mountPoint);
        if (Under(path, "/media") || Under(path, "/run/media") || Under(path, "/mnt")) out.push_back(path);
    }
    return out;
}

namespace {

// The folders of KALVO_MEDIA_ROOTS as listed, existing or not; false when it is not set.
bool ListedRoots(std::vector<std::string>& out)
{
    const char* roots = std::getenv("KALVO_MEDIA_ROOTS");
    // An empty value counts as not set, but a value of only colons counts as set and lists no
    // folders, so the mount table is not consulted.
    if (!roots || !*roots) return false;
    std::string all(roots), part;
    std::istringstream in(all);
    while (std::getline(in, part, ':'))
        if (!part.empty()) out.push_back(part);
    return true;
}

std::vector<std::string> CurrentMountedVolumes()
{
    std::ifstream f("/proc/self/mountinfo");
    std::stringstream text;
    text << f.rdbuf();
    return MountedVolumes(text.str());
}

bool EntryExistsNoCase(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name looked for in ".".
    return !paths::FindNoCase(folder, path.substr(slash + 1)).empty();
}

const char* const kMediumEntries[] = {"INDEX00.bin", "INDEX01.bin", "YOVADVR"};

}  // namespace

std::vector<std::string> LogicalDriveRoots()
{
    std::vector<std::string> listed;
    if (!ListedRoots(listed)) return CurrentMountedVolumes();
    // A listed folder that is gone counts as a volume that was removed.
    std::vector<std::string> out;
    for (const std::string& root : listed)
        if (paths::FolderExists(root)) out.push_back(root);
    return out;
}

std::vector<std::string> FindRecorderRoots(const std::vector<std::string>& roots)
{
    return FindRecorderRoots(roots, EntryExistsNoCase);
}

std::vector<std::string> FindRecorderRoots(const std::vector<std::string>& roots, const ExistsFn& entryExists)
{
    std::vector<std::string> out;
    for (const std::string& root : roots) {
        if (root == "A:\\" || root == "B:\\" || root == "C:\\") continue;
        if (root.empty() || root == "/") continue;  // the system volume is never a medium
        bool all = true;
        // Once one entry is absent, the && skips the remaining lookups for this root.
        for (const char* entry : kMediumEntries) all = all && entryExists(paths::Join(root, entry));
        if (all) out.push_back(TrimSeparators(root));
    }
    return out;
}

std::vector<UnusableRoot> FindUnusableRoots()
{
    std::vector<std::string> listed;
    if (ListedRoots(listed)) return FindUnusableRoots(listed, {}, EntryExistsNoCase);
    return FindUnusableRoots({}, CurrentMountedVolumes(), EntryExistsNoCase);
}

std::vector<UnusableRoot> FindUnusableRoots(const std::vector<std::string>& listed,
                                            const std::vector<std::string>& volumes, const ExistsFn& entryExists)
{
    std::vector<UnusableRoot> out;
    auto entriesFound = [&](const std::string& root) {
        int n = 0;
        for (const char* entry : kMediumEntries) n += entryExists(paths::Join(root, entry)) ? 1 : 0;
        return n;
    };
    for (const std::string& root : listed) {
        if (!paths::FolderExists(root))
            out.push_back({TrimSeparators(root), RootProblem::Missing});
        else if (entriesFound(root) < 3)
            out.push_back({TrimSeparators(root), RootProblem::NotRecorderMedium});
    }
    for (const std::string& root : volumes) {
        const int n = entriesFound(root);
        // With three entries, 1 or 2 found is reported; 0 is an ordinary volume and 3 a complete
        // medium. The 3 here and above must match the length of kMediumEntries.
        if (n > 0 && n < 3) out.push_back({TrimSeparators(root), RootProblem::NotRecorderMedium});
    }
    return out;
}

std::string DriveLettersText(const std::vector<std::string>& roots)
{
    std::string out;
    for (const std::string& r : roots) out += TrimSeparators(r);
    return out;
}

// An empty `roots` gives true. Both sides are trimmed, so "/media/u/DVR/" matches "/media/u/DVR".
bool AllRootsPresent(const std::vector<std::string>& roots, const std::vector<std::string>& driveRoots)
{
    for (const std::string& root : roots) {
        const std::string wanted = TrimSeparators(root);
        const bool present = std::any_of(driveRoots.begin(), driveRoots.end(),
                                         [&](const std::string& d) { return TrimSeparators(d) == wanted; });
        if (!present) return false;
    }
    return true;
}

}  // namespace drives
