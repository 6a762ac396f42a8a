/*
 * Keeps the settings in globals and moves them to and from the attribute file at
 * g_strCollocatePath, which must be set before a load or save. Two tables tie integer keys to
 * their variables. LoadConfig walks them to take what the file holds and then corrects the ranges.
 * CurrentAttributes walks them to build the one list behind both SaveConfig and ConfigText, so the
 * text and the file agree.
 */
#include "settings/Config.h"

#include "settings/CodePageString.h"
#include "settings/ConfigFile.h"

#include <algorithm>
#include <string>

QString g_strBrowsePath;
QString g_strBrowsePicPath;
QString g_strCollocatePath;
QString g_strLanguageIniPath;
QString g_strStartupLangPath;

namespace {

// One stored integer: a plain global, or one of the atomics the play threads read.
struct IntegerSetting {
    const char* key;
    // Null for a setting held in an atomic; shared must then be set, because Get and Set use it
    // without a check.
    int* value;
    std::atomic<int>* shared = nullptr;

    int Get() const { return value ? *value : shared->load(); }
    // The cast to void gives both branches the same type, since store returns nothing.
    void Set(int v) const { value ? void(*value = v) : shared->store(v); }
};

// The attribute order of the file.
const IntegerSetting kLeadingIntegers[] = {{"Language", &g_nLanguage}};
// Written after the two path attributes; moving a row changes the text of the file.
const IntegerSetting kTrailingIntegers[] = {
    {"Format", &g_nFormat},         {"StartTime", &g_nStartTime}, {"StartDirTime", &g_nStartDirTime},
    {"gpsoverlay", nullptr, &g_nGpsoverlay}, {"ConvertGPS", nullptr, &g_nConvertGPS}, {"VideoMode", &g_nVideoMode},
    {"PlayMode", &g_nPlayMode},     {"MaxChnNum", &g_nMaxChnNum}, {"PreTime", &g_nPreTime},
    {"PostTime", &g_nPostTime},     {"Gsensor", &g_nGsensor},
};

// A hand-edited or damaged file must not give values the pages cannot work with.
void BringIntoRange()
{
    g_nLanguage = std::clamp(g_nLanguage, 0, 3);
    g_nStartTime = std::max(g_nStartTime, 0);
    g_nStartDirTime = std::max(g_nStartDirTime, 0);
    g_nPlayMode = std::clamp(g_nPlayMode, 0, 1);
    // Just two counts are possible: 0 or 3 becomes 4, while 5 or 16 becomes 8.
    g_nMaxChnNum = g_nMaxChnNum <= 4 ? 4 : 8;
    g_nPreTime = std::clamp(g_nPreTime, 0, 65535);
    g_nPostTime = std::clamp(g_nPostTime, 0, 65535);
    // Flags are read as "non-zero is on"; keep that meaning in 0/1 form.
    g_nGsensor = g_nGsensor != 0;
    for (std::atomic<int>* flag : {&g_nGpsoverlay, &g_nConvertGPS}) flag->store(flag->load() != 0);
}

}  // namespace

void LoadConfig()
{
    const auto values = configfile::ReadThirdLevelAttributes(ToCodePage(g_strCollocatePath));
    auto take = [&](const IntegerSetting& s) {
        // A missing key leaves the variable alone, but a present value without digits counts as 0,
        // so a MaxChnNum of "abc" ends as 4.
        if (auto found = values.find(s.key); found != values.end()) s.Set(configfile::ParseInt(found->second));
    };
    for (const IntegerSetting& s : kLeadingIntegers) take(s);
    for (const IntegerSetting& s : kTrailingIntegers) take(s);
    if (auto found = values.find("BrowsePath"); found != values.end()) g_strBrowsePath = FromCodePage(found->second);
    if (auto found = values.find("BrowsePicPath"); found != values.end())
        g_strBrowsePicPath = FromCodePage(found->second);
    // Must follow the loops above, which may have taken another VideoMode from the file.
    g_nVideoMode = 0;
    BringIntoRange();
}

namespace {
configfile::AttributeList CurrentAttributes()
{
    configfile::AttributeList attributes;
    for (const IntegerSetting& s : kLeadingIntegers) attributes.emplace_back(s.key, std::to_string(s.Get()));
    attributes.emplace_back("BrowsePath", ToCodePage(g_strBrowsePath));
    attributes.emplace_back("BrowsePicPath", ToCodePage(g_strBrowsePicPath));
    for (const IntegerSetting& s : kTrailingIntegers) attributes.emplace_back(s.key, std::to_string(s.Get()));
    return attributes;
}
}  // namespace

bool SaveConfig()
{
    return configfile::WriteCollocate(ToCodePage(g_strCollocatePath), CurrentAttributes());
}

std::string ConfigText()
{
    std::string text;
    for (const auto& [key, value] : CurrentAttributes()) text += std::string(key) + '=' + value + '\n';
    return text;
}

void ResetSettings()
{
    ResetIntegerSettings();
    g_strBrowsePath.clear();
    g_strBrowsePicPath.clear();
}
