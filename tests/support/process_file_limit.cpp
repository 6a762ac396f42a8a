// Linked into every test program: no file the program writes may grow beyond 256 MiB. A broken length
// bound in the code under test (an index or a copy written without end) then fails its test within a
// second or two instead of filling the machine's disk. The write past the limit fails with EFBIG (the
// signal it would raise is ignored), so the test in hand reports it. A FileSizeLimit inside a test
// lowers the limit further and comes back to this one.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace {

constexpr rlim_t kProcessFileLimit = rlim_t(256) << 20;

bool LimitFileSizes()
{
    std::signal(SIGXFSZ, SIG_IGN);  // also under a lower limit inherited from the caller
    struct rlimit r {};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
    if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur <= kProcessFileLimit) return true;
    r.rlim_cur = kProcessFileLimit;
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

[[maybe_unused]] const bool g_fileSizesLimited = LimitFileSizes();

}  // namespace
