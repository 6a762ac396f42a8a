// Qt's own texts (the buttons of message boxes, the file dialogs) in the user's language: Qt's
// translations of its base library, from the folder where Qt keeps them.
#pragma once

namespace qttranslations {

// Language numbers of the programs: 0 Simplified Chinese, 1 English, 2 Russian, 3 Traditional Chinese.
// Replaces the translation installed before. English, or a language whose file is missing, leaves Qt's
// texts English. True when a translation is installed.
bool Install(int language);

}  // namespace qttranslations
