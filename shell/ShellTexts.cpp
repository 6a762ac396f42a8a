/*
 * Returns an empty string whatever key is passed.
 */
#include "shell/ShellTexts.h"

QString ShellText(const char* key)
{
    (void)key;
    return QString();
}
