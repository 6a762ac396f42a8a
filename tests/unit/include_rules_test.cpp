// Who may include whom, checked on the include lines of the sources: the engine and the platform layer
// stay free of Qt and of the user interface. One row per rule; add rules to the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct IncludeRule {
    const char* folder;          // relative to the source tree; files directly in it (not in sub-folders)
    const char* forbidden;       // regular expression over the included name
    const char* why;
};

const IncludeRule kRules[] = {
    {"recorder", R"(^Q|^qt|/Q[A-Za-z]+$)", "the engine includes no Qt"},
    {"recorder", R"(^(shell|pages|converter)/|^platform/qt/)", "the engine includes no user interface"},
    {"platform", R"(^Q|^qt|/Q[A-Za-z]+$)", "the platform layer outside platform/qt includes no Qt"},
    {"platform", R"(^(shell|pages|converter|recorder)/|^platform/qt/)", "the platform layer includes nothing above it"},
};

// The names included by a source file ("name" and <name>).
std::vector<std::string> IncludedNames(const fs::path& file)
{
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<std::string> names;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include)) names.push_back(m[1]);
    return names;
}

TEST(IncludeRules, NoFolderIncludesWhatItMayNot)
{
    const fs::path root = KALVO_SOURCE_DIR;
    for (const IncludeRule& rule : kRules) {
        SCOPED_TRACE(rule.why);
        const std::regex forbidden(rule.forbidden);
        int files = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(root / rule.folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            ++files;
            for (const std::string& name : IncludedNames(e.path()))
                EXPECT_FALSE(std::regex_search(name, forbidden)) << e.path().string() << " includes " << name;
        }
        EXPECT_GT(files, 0) << rule.folder << " was not found";
    }
}

// The check itself: it must see a forbidden include where there is one.
TEST(IncludeRules, TheCheckFindsAForbiddenInclude)
{
    const fs::path file = fs::temp_directory_path() / "include_rules_probe.h";
    std::ofstream(file) << "#pragma once\n#include <QImage>\n  #  include \"pages/PlayBackDlg.h\"\n#include <vector>\n";
    const std::vector<std::string> names = IncludedNames(file);
    fs::remove(file);
    ASSERT_EQ(names, (std::vector<std::string>{"QImage", "pages/PlayBackDlg.h", "vector"}));
    EXPECT_TRUE(std::regex_search(names[0], std::regex(kRules[0].forbidden)));
    EXPECT_TRUE(std::regex_search(names[1], std::regex(kRules[1].forbidden)));
    EXPECT_FALSE(std::regex_search(names[2], std::regex(kRules[0].forbidden)));
}

}  // namespace
