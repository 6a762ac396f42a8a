/*
 * Lowers the soft file size limit of the process and puts it back later.
 */
#include "tests/support/file_size_limit.h"

#include <csignal>

namespace fixture {

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &m_old) != 0) return;
    struct rlimit small = m_old;
    small.rlim_cur = rlim_t(bytes);
    // Ignored before the limit drops, since the default action of this signal ends the process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, m_oldHandler);
        return;
    }
    m_active = true;
}

void FileSizeLimit::Lift()
{
    if (!m_active) return;
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
    m_active = false;
}

}  // namespace fixture
