/*
 * Checks text lookup on three levels: ini::FindValue on strings in memory, GetLangText on a small
 * file written by the test, and the shipped Language.ini against the source tree. The fixture
 * steers GetLangText through two globals, the file path and the language number, so both must be
 * set before a lookup. The last test gathers the keys used in the sources and the keys present in
 * the file separately, then compares the sections with each other and looks up each used key in
 * Lang0 to Lang3.
 */
#include "settings/Config.h"
#include "settings/IniFile.h"
#include "settings/LangText.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class LangFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_strLanguageIniPath = QString::fromStdString((dir / "Language.ini").string());
        g_nLanguage = 1;
    }
    void TearDown() override { g_nLanguage = 1; }
    // The temporary stream is destroyed at the end of the statement, so the bytes are on file
    // before the next lookup. Binary mode keeps them exact, and each call replaces the former
    // content.
    void Put(const std::string& bytes) { std::ofstream(dir / "Language.ini", std::ios::binary) << bytes; }
    fixture::TempFolder dir{"kalvo_lang_"};
};

}  // namespace

TEST(IniReader, FollowsTheProfileRules)
{
    const std::u16string text =
        u"; comment=not a key\n"
        u"[Lang1]\n"
        u"  T_Title  =   About box   \r\n"
        u"Quoted=\"  keeps blanks \"\n"
        u"Single='x'\n"
        u"Unmatched=\"half\n"
        u"Equals=a=b\n"
        u"Empty=\n"
        u"T_Title=second one is ignored\n"
        u"[ lang2 ]\n"
        u"OnlyHere=2\n"
        u"[Other]\n"
        u"Late=no\n";
    struct Case { const char16_t* section; const char16_t* key; const char16_t* want; };
    // Names match without regard to case or to blanks inside the brackets, so "[ lang2 ]" answers
    // to Lang2. One matching pair of quotes is removed but the blanks within it stay, while a lone
    // quote is kept. An empty value counts as found and does not give the default.
    const Case cases[] = {
        {u"Lang1", u"T_Title", u"About box"},
        {u"LANG1", u"t_title", u"About box"},
        {u"Lang1", u"Quoted", u"  keeps blanks "},
        {u"Lang1", u"Single", u"x"},
        {u"Lang1", u"Unmatched", u"\"half"},
        {u"Lang1", u"Equals", u"a=b"},
        {u"Lang1", u"Empty", u""},
        {u"Lang2", u"OnlyHere", u"2"},
        {u"Lang1", u"OnlyHere", u"dflt"},
        {u"Lang1", u"Late", u"dflt"},
        {u"Lang7", u"T_Title", u"dflt"},
        {u"Lang1", u"; comment", u"dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini::FindValue(text, c.section, c.key, u"dflt"), c.want)
            << QString::fromStdU16String(c.section).toStdString() << "/" << QString::fromStdU16String(c.key).toStdString();
}

TEST(IniReader, CutsLongValuesTo259Units)
{
    std::u16string value(300, u'字');
    std::u16string text = u"[S]\nK=" + value + u"\n";
    EXPECT_EQ(ini::FindValue(text, u"S", u"K").size(), 259u);
    // Without its quotes the value has 258 + 2 = 260 units. A cut at 259 would leave half of the
    // pair, so the whole pair goes and 258 remain.
    EXPECT_EQ(ini::FindValue(u"[S]\nK=\"" + std::u16string(258, u'a') + u"\U0001F600\"", u"S", u"K").size(), 258u)
        << "a surrogate pair is not split";
}

TEST_F(LangFiles, ReadsEveryEncodingOfTheFile)
{
    const std::string utf8 = "[Lang0]\nBtOK=\xE7\xA1\xAE\xE5\xAE\x9A\n";  // 确定
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : QString::fromUtf8(utf8.c_str()).toStdU16String()) {
        // Low byte first, to agree with the FF FE mark: U+786E becomes 6E 78.
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    g_nLanguage = 0;
    for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf16}) {
        Put(bytes);
        EXPECT_EQ(GetLangText("BtOK"), QString::fromUtf8("确定"));
    }
}

TEST_F(LangFiles, MissingLanguageSectionOrFileGivesEmptyTexts)
{
    Put("[Lang1]\nBtOK=OK\n[Lang0]\nT_Title=x\n");
    EXPECT_EQ(GetLangText("BtOK"), "OK");
    g_nLanguage = 0;
    EXPECT_EQ(GetLangText("BtOK"), "") << "present only in Lang1";
    g_nLanguage = 2;
    EXPECT_EQ(GetLangText("BtOK"), "");
    g_nLanguage = 7;
    EXPECT_EQ(GetLangText("BtOK"), "");
    g_nLanguage = 1;
    EXPECT_EQ(GetLangText(nullptr), "");
    // The same key and language gave "OK" above, so a lookup that kept serving remembered text
    // would fail here.
    fs::remove(dir / "Language.ini");
    EXPECT_EQ(GetLangText("BtOK"), "");
}

// The shipped Language.ini against the code: every key that the sources look up has a text in all
// four languages, and the four sections hold the same keys. Keys are found as literal arguments of
// the lookups and as any literal spelt like a key; a key of another form that reaches a lookup
// through a table is marked with LangKey("...").
TEST(ShippedLanguageFile, HasEveryKeyTheCodeUsesInAllFourLanguages)
{
    const fs::path source = KALVO_SOURCE_DIR;
    const std::u16string text = ini::ReadFileText((source / "data" / "Language.ini").string());
    ASSERT_FALSE(text.empty());

    // Keys handed to a lookup directly, and every literal spelt like a key (keys in tables).
    std::set<std::string> used;
    // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string, hence the "re" delimiter. Both patterns capture the key as group 1, which the loop
    // below relies on.
    const std::regex call(R"re(\b(?:GetLangText|LoadLangText|ShellText|LangKey)\s*\(\s*"([^"]+)")re");
    const std::regex keyLike(
        R"re("((?:T|Msg|Static|Menu)_[A-Za-z0-9_]+|Bt[A-Z][A-Za-z0-9]*|BTID[A-Za-z]+|Message[A-Z][A-Za-z]*|)re"
        R"re(Messgae[A-Za-z]+|Menu[A-Z][A-Za-z]*|ST[A-Z][a-z][A-Za-z]*|Car_speed|(?:Northern|South)_latitude|)re"
        R"re((?:East|West)_longitude|messagerestarttoddd)")re");
    for (const char* folder : {"settings", "controls", "pages", "app", "exports", "converter", "recorder"}) {
        // The directory iterator throws on a folder that does not exist.
        if (!fs::exists(source / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string code = fixture::ReadFile(entry.path());
            for (const std::regex* pattern : {&call, &keyLike})
                for (std::sregex_iterator m(code.begin(), code.end(), *pattern), end; m != end; ++m)
                    used.insert((*m)[1]);
        }
    }

    // Guards against a scan that matched nothing, which would let the final loop pass without
    // checking a key.
    EXPECT_TRUE(used.count("BtFast2")) << "the scan finds the example in settings/LangText.h";

    // Keys of each section, straight from the file.
    std::map<std::string, std::set<std::string>> sections;
    std::string current;
    std::istringstream lines(QString::fromStdU16String(text).toStdString());
    for (std::string line; std::getline(lines, line);) {
        // For "[Lang1]" the bracket is found at 6, so five characters from position 1 give
        // "Lang1".
        if (line.rfind("[", 0) == 0) current = line.substr(1, line.find(']') - 1);
        else if (!current.empty() && !line.empty() && line[0] != ';' && line.find('=') != std::string::npos)
            sections[current].insert(line.substr(0, line.find('=')));
    }
    // A section enters the map with its first key, so one without keys makes the count fall short.
    ASSERT_EQ(sections.size(), 4u);
    for (const auto& [name, keys] : sections) EXPECT_EQ(keys, sections["Lang1"]) << name << " differs from Lang1";

    for (const std::string& key : used) {
        for (int lang = 0; lang < 4; ++lang) {
            const std::u16string section = u"Lang" + QString::number(lang).toStdU16String();
            // A key that is present with nothing after the equals sign fails as well, which the
            // comparison of key sets above cannot notice.
            EXPECT_FALSE(ini::FindValue(text, section, QString::fromStdString(key).toStdU16String()).empty())
                << key << " has no text in Lang" << lang;
        }
    }
}
