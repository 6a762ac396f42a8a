#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/diagnostics.h"
#include "platform/fd_io.h"

namespace fuzzsupport {

namespace {

struct Scratch {
    std::string path;
    Scratch()
    {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/kalvo_fuzz_XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& ScratchFolder()
{
    static Scratch scratch;
    Check(!scratch.path.empty(), "a scratch folder could be made");
    return scratch.path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0 && (size == 0 || fdio::WriteAll(fd, data, size)), "a scratch file could be written");
    ::close(fd);
    return path;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::string bytes;
    if (!fdio::ReadWholeFile(path.c_str(), SIZE_MAX, bytes)) return {};
    return {bytes.begin(), bytes.end()};
}

void ReadWholeFileInto(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        bytes.resize(size_t(st.st_size));
        bytes.resize(fdio::ReadUpTo(fd, bytes.data(), bytes.size(), 0));
    }
    ::close(fd);
}

bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes)
{
    static std::vector<uint8_t> held;
    ReadWholeFileInto(path, held);
    return held.size() == bytes.size() && (bytes.empty() || std::memcmp(held.data(), bytes.data(), bytes.size()) == 0);
}

void Check(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

}  // namespace fuzzsupport

// The parsers' diagnostic lines, and the codec library's, go nowhere: damaged input makes them print a
// line per frame, and writing those costs more than the parse. They are still formatted, so a bad
// format argument is still found.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    diagnostics::SetSink([](diagnostics::Channel, const char*, std::string_view) {});
    diagnostics::RouteCodecLog();
    return 0;
}

// AddressSanitizer holds freed memory back (its quarantine) so that a use after free is seen. Fuzzing
// campaigns commonly keep 10 MB of it instead of the 256 MB default: a use of memory the same input (or
// the few before it) freed is still seen, and the allocator no longer faults in fresh pages for most
// allocations, which took half the time of the painting and export targets. ASAN_OPTIONS can set it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=10"; }
