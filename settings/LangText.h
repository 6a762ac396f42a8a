// The user-interface texts: looked up by key in Language.ini, section "Lang<g_nLanguage>".
#pragma once

#include <QString>

// The text of `key` in the current language; empty when the file, section or key is missing.
// A changed file shows at the next lookup.
QString GetLangText(const char* key);

// Marks a key that reaches GetLangText through a table or a variable, e.g.
//   const char* kTips[] = {LangKey("BtFast2"), LangKey("BtFast4")};
// so that the check of Language.ini against the code finds it.
constexpr const char* LangKey(const char* key)
{
    return key;
}
