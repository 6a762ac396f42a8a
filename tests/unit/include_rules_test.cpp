// Who may include whom, read from the sources' include lines: the layering the build graph relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
    std::string file;    // the including file, relative to the source folder
    std::string target;  // what it includes, as written
    bool quoted = false; // "..." rather than <...>
};

const fs::path kSource = KALVO_SOURCE_DIR;

// Every include line of the .h and .cpp files directly in `folder` (relative to the source folder).
std::vector<Include> IncludesIn(const std::string& folder)
{
    std::vector<Include> found;
    for (const auto& entry : fs::directory_iterator(kSource / folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find_first_not_of(" \t");
            if (at == std::string::npos || line.compare(at, 8, "#include") != 0) continue;
            at = line.find_first_of("\"<", at + 8);
            if (at == std::string::npos) continue;
            const char close = line[at] == '"' ? '"' : '>';
            const size_t end = line.find(close, at + 1);
            if (end == std::string::npos) continue;
            found.push_back({folder + "/" + entry.path().filename().string(), line.substr(at + 1, end - at - 1),
                             close == '"'});
        }
    }
    return found;
}

bool IsQtHeader(const Include& inc)
{
    return !inc.quoted && inc.target.size() > 1 && inc.target[0] == 'Q' &&
           (std::isupper(static_cast<unsigned char>(inc.target[1])) || inc.target.rfind("Qt", 0) == 0);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string Stem(const std::string& path)
{
    return fs::path(path).parent_path().string() + "/" + fs::path(path).stem().string();
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

TEST(IncludeRules, PlatformOutsideItsQtFolderIncludesNoQtAndNothingAboveIt)
{
    for (const Include& inc : IncludesIn("platform")) {
        EXPECT_FALSE(IsQtHeader(inc)) << inc.file << " includes <" << inc.target << ">";
        for (const char* above : {"platform/qt/", "recorder/", "settings/", "controls/", "pages/", "converter/", "exports/", "app/"})
            EXPECT_FALSE(inc.quoted && StartsWith(inc.target, above)) << inc.file << " includes " << inc.target;
    }
}

TEST(IncludeRules, RecorderIncludesNoQtAndNoUserInterface)
{
    // The engine hands plain pictures and overlay texts to the pages and posts through a sink.
    for (const Include& inc : IncludesIn("recorder")) {
        EXPECT_FALSE(IsQtHeader(inc)) << inc.file << " includes <" << inc.target << ">";
        for (const char* above : {"platform/qt/", "settings/", "controls/", "pages/", "converter/", "exports/", "app/"})
            EXPECT_FALSE(inc.quoted && StartsWith(inc.target, above)) << inc.file << " includes " << inc.target;
    }
}

TEST(IncludeRules, PagesDoNotIncludeEachOthersPageHeaders)
{
    // The pages of the main window's slots. A file belongs to a page when its name starts with the
    // page's name (RecordFileRows.cpp belongs to the record-search page).
    const std::vector<std::string> pages = {"RecordFile", "PlayBack", "LocalDir", "Log", "Event", "Picture"};
    for (const Include& inc : IncludesIn("pages")) {
        for (const std::string& page : pages) {
            if (inc.target != "pages/" + page + "Dlg.h") continue;
            const std::string name = fs::path(inc.file).filename().string();
            EXPECT_TRUE(StartsWithNoCase(name, page)) << inc.file << " includes the page header " << inc.target;
        }
    }
}

namespace {

// The program's folders from the ground up: a folder includes only from its own floor's folder and the
// floors below it. The converter stands beside the pages; the tools, fuzz targets and benchmarks on top.
const std::vector<std::pair<std::string, int>> kFloors = {
    {"platform", 0}, {"platform/qt", 1}, {"recorder", 2}, {"exports", 3}, {"settings", 4},
    {"controls", 5}, {"pages", 6},       {"converter", 6}, {"app", 7},     {"tools", 8},
    {"fuzz", 8},     {"bench", 8},
};

// The folder of the project that an include names ("platform/qt/x.h" is in platform/qt), or "".
std::string FolderOf(const std::string& target)
{
    std::string best;
    for (const auto& [folder, floor] : kFloors)
        if (StartsWith(target, folder + "/") && folder.size() > best.size()) best = folder;
    return best;
}

}  // namespace

TEST(IncludeRules, NoFolderIncludesOneBesideOrAboveIt)
{
    // The main window and the application (app/) build on the pages; the pages on the controls and dialogs,
    // which stand on the settings and texts. An include from a lower floor up, or between two folders of one floor, would tie
    // them so that they no longer link apart.
    std::map<std::string, int> floorOf(kFloors.begin(), kFloors.end());
    for (const auto& [folder, floor] : kFloors) {
        for (const Include& inc : IncludesIn(folder)) {
            if (!inc.quoted) continue;
            const std::string to = FolderOf(inc.target);
            if (to.empty() || to == folder) continue;
            EXPECT_LT(floorOf[to], floor) << inc.file << " includes " << inc.target;
        }
    }
}

TEST(IncludeRules, NoFolderHasAnIncludeCircle)
{
    // A header and its source file are one node: X.cpp including Y.h and Y.cpp including X.h is a circle.
    for (const auto& [folder, floor] : kFloors) {
        std::map<std::string, std::set<std::string>> edges;
        for (const Include& inc : IncludesIn(folder))
            if (inc.quoted && FolderOf(inc.target) == folder && Stem(inc.target) != Stem(inc.file))
                edges[Stem(inc.file)].insert(Stem(inc.target));

        std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
        std::vector<std::string> path;
        std::string circle;
        std::function<void(const std::string&)> visit = [&](const std::string& node) {
            state[node] = 1;
            path.push_back(node);
            for (const std::string& next : edges[node]) {
                if (!circle.empty()) break;
                if (state[next] == 1) {
                    for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                        circle += *it + " -> ";
                    circle += next;
                } else if (state[next] == 0) {
                    visit(next);
                }
            }
            path.pop_back();
            state[node] = 2;
        };
        std::vector<std::string> nodes;
        for (const auto& [node, targets] : edges) nodes.push_back(node);
        for (const std::string& node : nodes)
            if (state[node] == 0 && circle.empty()) visit(node);
        EXPECT_TRUE(circle.empty()) << "include circle in " << folder << "/: " << circle;
    }
}
