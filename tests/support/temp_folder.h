// A fresh folder under the system's temporary folder for one test (or one suite), removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace fixture {

class TempFolder {
public:
    // The folder's name starts with `prefix`; the rest makes it unique (mkdtemp). It is made in `base`,
    // by default the system's temporary folder.
    explicit TempFolder(const std::string& prefix = "kalvo_test_", const std::filesystem::path& base = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A folder on another file system than the build's (memory), as a card or stick is to a PC disk; the
// system's temporary folder where there is none.
std::filesystem::path OtherFileSystemBase();

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace fixture
