// The user-interface text of a Language.ini key in the current language (empty when missing).
#pragma once

#include <QString>

QString ShellText(const char* key);
