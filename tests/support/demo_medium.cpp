/*
 * Copies the built program files into a temporary home folder, then runs mkmedium to write the
 * medium next to it.
 */
#include "tests/support/demo_medium.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace fixture {

DemoMedium::DemoMedium(const std::string& options)
{
    std::error_code ec;
    fs::create_directories(Home(), ec);
    if (!ec) fs::copy(fs::path(KALVO_BIN_DIR) / "Styles", Home() / "Styles", fs::copy_options::recursive, ec);
    if (!ec) fs::copy_file(fs::path(KALVO_BIN_DIR) / "Language.ini", Home() / "Language.ini", ec);
    // The map pages are optional; the other copies must succeed, or the constructor returns with
    // made_ still false.
    if (!ec && fs::exists(fs::path(KALVO_BIN_DIR) / "Map"))
        fs::copy(fs::path(KALVO_BIN_DIR) / "Map", Home() / "Map", fs::copy_options::recursive, ec);
    if (ec) return;
    const std::string command =
        std::string(KALVO_BIN_DIR) + "/mkmedium '" + Medium().string() + "' " + options + " >/dev/null";
    // Zero means that the shell ran and mkmedium exited with status 0.
    made_ = std::system(command.c_str()) == 0;
}

void DemoMedium::UseInEnvironment() const
{
    ::setenv("KALVO_HOME", Home().c_str(), 1);
    ::setenv("KALVO_MEDIA_ROOTS", Medium().c_str(), 1);
}

}  // namespace fixture
