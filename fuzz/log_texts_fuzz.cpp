// The texts of a log record as the log window shows them: the record's type into its main-type and event
// texts, and its stored text (in the code page) into wide text and through the parameter keys' table.
// The first input byte is the language, the second the code page (UTF-8 or GBK); the rest is a log.bin
// record (a shorter one is padded with zeros, as a record cut short is never shown).
// Properties: the type texts are never empty (unknown types get the "unknown" texts) and say 1 exactly for
// a main type below 6; the table chosen is the language's; a translated text is the key itself, a table
// text, or (Traditional Chinese only) empty; every text ends at its length (no zero inside).
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "recorder/log_file.h"
#include "recorder/log_texts.h"

#include <cstring>
#include <string>
#include <vector>

using fuzzsupport::Check;

namespace {

bool HasZero(const std::u16string& s) { return s.find(u'\0') != std::u16string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2 + kLogRecordSize) return 0;
    const uint8_t language = data[0];
    const std::string codePage = (data[1] & 1) ? "GBK" : "UTF-8";
    std::vector<uint8_t> record(kLogRecordSize, 0);
    std::memcpy(record.data(), data + 2, size - 2);
    const LogRecord r = ParseLogRecord(record.data());

    std::u16string mainText, eventText;
    const int main = r.type >> 4;
    const int known = get_log_type_text(main, r.type & 0x0F, mainText, eventText, language);
    Check(known == (main < 6 ? 1 : 0), "1 exactly for a main type below 6");
    Check(g_nLogTextTable == LogTextTableForLanguage(language), "the language's table is chosen");
    Check(!mainText.empty() && !eventText.empty(), "a type always has texts");
    Check(!HasZero(mainText) && !HasZero(eventText), "type texts end at their length");

    const std::u16string key = codepage::ToWide(std::string_view(r.text, strnlen(r.text, kLogTextSize)), codePage);
    Check(key.size() <= kLogTextSize, "the key is no longer than the stored text");
    const std::u16string shown = translate_log_param(key, language);
    Check(g_nLogTextTable == LogTextTableForLanguage(language), "translating chooses the language's table");
    Check(!HasZero(shown), "a shown text ends at its length");
    if (shown.empty()) {
        Check(key.empty() || g_nLogTextTable == 2, "only Traditional Chinese drops an unlisted key");
    } else if (shown != key) {
        // A table text: the same key in another language is listed too, so it is never passed through there.
        Check(translate_log_param(key, 1) != key || translate_log_param(key, 0) != key,
              "a translated key is listed in the tables");
    }
    return 0;
}
