// Display texts of the log's types and parameter keys, built into the program in four languages.
// The text table in use is chosen from the user-interface language by the two translating calls
// and kept for later plain lookups.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 0 Simplified Chinese, 1 English, 2 Traditional Chinese, 3 Russian.
extern uint8_t g_nLogTextTable;

// The table for a user-interface language index (0 Simplified Chinese, 1 English, 3 Traditional Chinese,
// anything else Russian).
uint8_t LogTextTableForLanguage(uint8_t language);

// sub == -1: the event text of code `value`; sub >= 0: the main-type text of entry {value, sub};
// null for sub < -1 or no match. Uses the table last chosen.
const char16_t* get_log_text(int value, int sub);

// Chooses the table and returns the text of a parameter key; a key no table lists comes back
// unchanged, except in Traditional Chinese, whose table gives an empty text for it.
std::u16string translate_log_param(std::u16string_view key, uint8_t language);

// Chooses the table and gives the main-type and event texts of a record's type; the defaults are the
// texts of "unknown main" and "unknown second". 0 when main >= 6, else 1.
int get_log_type_text(int main, int sub, std::u16string& mainText, std::u16string& eventText, uint8_t language);
