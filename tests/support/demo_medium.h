// The setting the player's end-to-end tests run in: under one temporary folder, a program folder with the
// built skin, texts and map pages, and a medium written by tools/mkmedium.
#pragma once

#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>

namespace fixture {

class DemoMedium {
public:
    // `options` are mkmedium's options after the medium folder (channels, records, start time, ...).
    explicit DemoMedium(const std::string& options);

    bool Made() const { return made_; }
    const std::filesystem::path& Root() const { return folder_.Path(); }
    std::filesystem::path Home() const { return folder_ / "home"; }
    std::filesystem::path Medium() const { return folder_ / "medium"; }
    // Points the player at both: KALVO_HOME and KALVO_MEDIA_ROOTS.
    void UseInEnvironment() const;

private:
    TempFolder folder_{"kalvo_demo_medium_"};
    bool made_ = false;
};

}  // namespace fixture
