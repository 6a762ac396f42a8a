// The INI reader (Language.ini, StartupLang.ini) and the XML settings files (Collocate.dat,
// Equalizer.dat, Sound.dat). The first input byte picks the reader; the rest is the file. A settings
// document that was read is written again and must read back the same.
#include "fuzz/fuzz_support.h"
#include "settings/ConfigFile.h"
#include "settings/IniFile.h"

#include <cstdlib>
#include <filesystem>

using fuzzsupport::Check;

namespace {

// Values with control characters are left out of the round trip: the XML form does not keep them.
bool Plain(const configfile::XmlElement& e)
{
    for (const auto& [name, value] : e.attributes)
        for (unsigned char c : value)
            if (c < 0x20) return false;
    for (const configfile::XmlElement& child : e.children)
        if (!Plain(child)) return false;
    return true;
}

bool Same(const configfile::XmlElement& a, const configfile::XmlElement& b)
{
    if (a.name != b.name || a.attributes != b.attributes || a.children.size() != b.children.size()) return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!Same(a.children[i], b.children[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > configfile::kMaxXmlFileSize + 64) return 0;
    // The operation log of damaged files goes to the scratch folder and is emptied each time.
    static const bool home = ::setenv("KALVO_HOME", fuzzsupport::ScratchFolder().c_str(), 1) == 0;
    Check(home, "the program folder is the scratch folder");
    const std::string path = fuzzsupport::WriteScratchFile("settings.dat", data + 1, size - 1);

    if (data[0] & 1) {
        const std::u16string text = ini::ReadFileText(path);
        for (const char16_t* section : {u"Lang", u"lang1", u"Lang3", u""})
            for (const char16_t* key : {u"StartupLang", u"MessagePrompt", u"x", u""})
                Check(ini::FindValue(text, section, key, u"fallback", 259).size() <= 259, "a value is cut to its limit");
        return 0;
    }

    configfile::XmlElement root;
    const configfile::XmlFile state = configfile::ReadXmlFile(path, root);
    configfile::ReadThirdLevelAttributes(path);
    std::filesystem::remove(fuzzsupport::ScratchFolder() + "/log.txt");
    if (state != configfile::XmlFile::Read || !Plain(root)) return 0;
    Check(configfile::WriteXmlFile(path, root), "a settings document can be written");
    configfile::XmlElement again;
    Check(configfile::ReadXmlFile(path, again) == configfile::XmlFile::Read && Same(root, again),
          "a written settings document reads back the same");
    return 0;
}
