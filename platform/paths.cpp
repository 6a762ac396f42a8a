/*
 * Builds paths as plain strings with backslashes turned into slashes, then asks the file system to
 * match a name, make a folder or test a type. The case-blind lookup tries the exact name first and
 * scans the folder only when that fails. Nothing is cached, so each call works from the
 * environment and disk as they are then.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace paths {

static std::string Slashes(std::string s)
{
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string Join(const std::string& a, const std::string& b)
{
    std::string left = Slashes(a), right = Slashes(b);
    // An empty part yields the other one as it is, so Join("", "/x") stays absolute.
    if (left.empty()) return right;
    if (right.empty()) return left;
    while (left.size() > 1 && left.back() == '/') left.pop_back();
    size_t skip = 0;
    while (skip < right.size() && right[skip] == '/') ++skip;
    // Appended piece by piece: GCC 12 warns (-Wrestrict) on "/" + std::string&& at -O3.
    std::string joined;
    joined.reserve(left.size() + 1 + right.size() - skip);
    joined.append(left);
    // "a/" and "/b" give "a/b"; a left part that is just "/" already ends in the separator, so "/"
    // and "b" give "/b", not "//b".
    if (left.size() != 1 || left[0] != '/') joined.push_back('/');
    joined.append(right, skip, std::string::npos);
    return joined;
}

std::string FindNoCase(const std::string& folder, const std::string& name)
{
    std::string exact = Join(folder, name);
    struct stat st;
    if (::stat(exact.c_str(), &st) == 0) return exact;
    DIR* dir = ::opendir(Slashes(folder).c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        // Entries hold no '/', so a name with subfolders can match only through the exact test
        // above.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = Join(folder, e->d_name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string ResolveNoCase(const std::string& folder, const std::string& name)
{
    std::string found = FindNoCase(folder, name);
    return found.empty() ? Join(folder, name) : found;
}

std::string ProgramFolder()
{
    if (const char* home = std::getenv("KALVO_HOME"); home && *home) return Slashes(home);
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink adds no terminating zero, so the length comes from its result.
    std::string exe(buf, size_t(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
}

std::string DiagnosticLogPath(const std::string& windowsName)
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = Join(Join(home && *home ? home : "/tmp", ".local"), "state");
    }
    std::string folder = Join(base, "kalvoplayer");
    // Create the chain one level at a time; the parents usually exist already.
    std::string partial;
    // For "/home/u" this makes "/home", then "/home/u"; i > 0 skips the root slash. The result of
    // mkdir is ignored, since it also fails for a level that exists.
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || (folder[i] == '/' && i > 0)) {
            partial = folder.substr(0, i);
            ::mkdir(partial.c_str(), 0755);
        }
    }
    std::string name = Slashes(windowsName);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return Join(folder, name);
}

bool MakeFolder(const std::string& path)
{
    std::string p = Slashes(path);
    if (::mkdir(p.c_str(), 0755) == 0) return true;
    // EEXIST also comes up when a plain file has the name, hence the folder test.
    return errno == EEXIST && FolderExists(p);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(Slashes(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path)
{
    struct stat st;
    return ::stat(Slashes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace paths
