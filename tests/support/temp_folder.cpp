/*
 * Creates a uniquely named folder for a test and deletes it through the stored path.
 */
#include "tests/support/temp_folder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

namespace fs = std::filesystem;

namespace fixture {

TempFolder::TempFolder(const std::string& prefix, const fs::path& base)
{
    std::string pattern = ((base.empty() ? fs::temp_directory_path() : base) / (prefix + "XXXXXX")).string();
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy;
    // pattern stays intact for the error message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = name.data();
}

TempFolder::~TempFolder()
{
    // A test may have taken the write permission away from the folder to provoke a failure.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // With an error code neither call throws on a file system error, as an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ec);
}

fs::path OtherFileSystemBase()
{
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace fixture
