/*
 * Keeps the converter's settings in globals and moves them between memory and the file named by
 * g_strCollocatePath, which must be set before a load or save. One table of names and addresses
 * serves both the load and the test for own attributes. Saving reads the file again first, so that
 * foreign attributes survive the rewrite.
 */
#include "converter/ConverterConfig.h"

#include "settings/ConfigFile.h"

#include <map>

namespace converter_settings {

int g_nLanguage = 0;
std::string g_strBrowsePath;
int g_nFormat = 0;
int g_nStartTime = 0;
int g_nStartDirTime = 0;
int g_nGpsoverlay = 0;

std::string g_strCollocatePath;

void Reset()
{
    g_nLanguage = 0;
    g_strBrowsePath.clear();
    g_nFormat = 0;
    g_nStartTime = 0;
    g_nStartDirTime = 0;
    g_nGpsoverlay = 0;
}

}  // namespace converter_settings

namespace {

using namespace converter_settings;

struct IntSetting {
    const char* name;
    int* value;
};

// SaveConverterConfig lists the names again by hand. A setting added only here would be filtered
// out as an own attribute and so vanish from the file at the next save.
const IntSetting kIntSettings[] = {
    {"Language", &g_nLanguage},
    {"Format", &g_nFormat},
    {"StartTime", &g_nStartTime},
    {"StartDirTime", &g_nStartDirTime},
    {"gpsoverlay", &g_nGpsoverlay},
};

const char* const kBrowsePath = "BrowsePath";

bool IsOwnAttribute(const std::string& name)
{
    if (name == kBrowsePath) return true;
    for (const IntSetting& s : kIntSettings)
        if (name == s.name) return true;
    return false;
}

}  // namespace

void LoadConverterConfig()
{
    // An attribute missing from the map leaves its global as it was, so start values last until
    // the file overrides them.
    const std::map<std::string, std::string> values = configfile::ReadThirdLevelAttributes(g_strCollocatePath);
    for (const IntSetting& s : kIntSettings) {
        auto it = values.find(s.name);
        if (it != values.end()) *s.value = configfile::ParseInt(it->second);
    }
    if (auto it = values.find(kBrowsePath); it != values.end()) g_strBrowsePath = it->second;
}

bool SaveConverterConfig()
{
    configfile::AttributeList attributes = {
        {"Language", std::to_string(g_nLanguage)},
        {kBrowsePath, g_strBrowsePath},
        {"Format", std::to_string(g_nFormat)},
        {"StartTime", std::to_string(g_nStartTime)},
        {"StartDirTime", std::to_string(g_nStartDirTime)},
        {"gpsoverlay", std::to_string(g_nGpsoverlay)},
    };
    // Own names are skipped here because their current values are already in the list; without the
    // test each would be written twice, the second time with the old value.
    for (const auto& [name, value] : configfile::ReadThirdLevelAttributes(g_strCollocatePath))
        if (!IsOwnAttribute(name)) attributes.emplace_back(name, value);
    return configfile::WriteCollocate(g_strCollocatePath, attributes);
}
