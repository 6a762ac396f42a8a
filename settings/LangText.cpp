/*
 * Builds the section name from g_nLanguage on each call, so a language change shows at the next
 * lookup.
 */
#include "settings/LangText.h"

#include "settings/Config.h"
#include "settings/IniFile.h"

QString GetLangText(const char* key)
{
    if (!key) return {};
    return ini::ReadProfileString(g_strLanguageIniPath, QStringLiteral("Lang%1").arg(g_nLanguage),
                                  QString::fromLatin1(key));
}
