/*
 * Returns the key's text from the section numbered by g_nLanguage, or empty text for a null key.
 */
#include "shell/LangText.h"

#include "shell/Config.h"
#include "shell/IniFile.h"

QString GetLangText(const char* key)
{
    if (!key) return {};
    return ini::ReadProfileString(g_strLanguageIniPath, QStringLiteral("Lang%1").arg(g_nLanguage),
                                  QString::fromLatin1(key));
}
