/*
 * Turns the numeric types and parameter keys of log records into display text. The two translating
 * calls, get_log_type_text and translate_log_param, first set the shared table index from the
 * caller's language, and the lookups then read that column of constant tables. A record's main
 * type and sub type are mapped to an entry number and an event code, which get_log_text resolves
 * to text. Because the index outlives the call, a plain get_log_text afterwards answers in the
 * language of the last translating call.
 */
#include "recorder/log_texts.h"

#include <array>
#include <cstddef>

// Selects the column of every text row. It stays at 0, Simplified Chinese, until a translating
// call changes it.
uint8_t g_nLogTextTable = 0;

namespace {

// One row per code or key; a null text means that table has no entry for it.
// Columns: Simplified Chinese, English, Traditional Chinese, Russian.
struct EventText {
    // Rows are found by comparing this number, not by position, so their order carries no meaning.
    // Each code appears once.
    int code;
    std::array<const char16_t*, 4> text;
};

// Code 28 has no Traditional Chinese text, so looking it up in that table gives null although the
// row exists.
constexpr EventText kEventTexts[] = {
    {3, {u"报警输入开始", u"Input Begin", u"警報輸入開始", u"Начало тревожного входа"}},
    {4, {u"报警输入结束", u"Input End", u"警報輸入結束", u"Конец тревожного входа"}},
    {5, {u"移动侦测开始", u"MTD. Begin", u"位移偵測開始", u"Начало детекции движения"}},
    {6, {u"移动侦测结束", u"MTD. End", u"位移偵測結束", u"Конец детекции движения"}},
    {7, {u"全部", u"All", u"全部", u"Все"}},
    {8, {u"开机", u"Startup", u"開機", u"Включение"}},
    {9, {u"关机", u"Shutdown", u"關機", u"Выключение"}},
    {10, {u"本地登录", u"Login", u"使用者登錄", u"Вход"}},
    {11, {u"本地注销", u"Logout", u"登出", u"Выход"}},
    {12, {u"本地配置", u"Configure", u"本機配置", u"Настройка"}},
    {13, {u"启动录像", u"Start Video", u"啟動錄影", u"Начало записи"}},
    {14, {u"停止录像", u"Stop Video", u"停止錄影", u"Остановка записи"}},
    {15, {u"本地升级", u"Local Update", u"本機升級", u"Локальное обновление"}},
    {16, {u"格式化", u"Format", u"格式化", u"Форматирование"}},
    {17, {u"远程登录", u"Rlogin", u"遠程登錄", u"Удалённый вход"}},
    {18, {u"远程注销", u"Rlogout", u"遠程登出", u"Удалённый выход"}},
    {19, {u"远程配置", u"Remote Conf", u"遠程配置", u"Удалённая настройка"}},
    {20, {u"远程重启", u"Remote Restart", u"遠程重新啟動", u"Удалённый перезапуск"}},
    {21, {u"语音对讲开始", u"Voip Start", u"語音對講開始", u"Начало голосовой связи"}},
    {22, {u"语音对讲结束", u"Voip End", u"語音對講結束", u"Конец голосовой связи"}},
    {23, {u"远程升级", u"Remote Upgrade", u"遠程更新", u"Удалённое обновление"}},
    {24, {u"输入信号丢失", u"Video Loss", u"影像遺失", u"Потеря видео"}},
    {25, {u"遮挡报警", u"Blind", u"遮蔽警報", u"Закрытие камеры"}},
    {26, {u"硬盘错误", u"HDD Error", u"硬碟錯誤", u"Ошибка диска"}},
    {27, {u"硬盘满", u"HDD Full", u"硬碟已滿", u"Диск заполнен"}},
    {28, {u"IP冲突", u"IP Conflict", nullptr, u"Конфликт IP"}},
    {29, {u"非法操作", u"Illegal Op", u"非法操作", u"Недопустимая операция"}},
    {30, {u"未知主类型", u"Unknown main", u"不明的主類型", u"Неизвестный тип"}},
    {31, {u"未知次类型", u"Unknown second", u"不明的次類型", u"Неизвестный подтип"}},
    {32, {u"重启", u"Reboot", u"重启", u"Перезагрузка"}},
    {33, {u"远程关机", u"Remote Shutdown", u"远程关机", u"Удалённое выключение"}},
    {34, {u"SD卡满", u"SD card full", u"SD card已滿", u"SD-карта заполнена"}},
    {35, {u"SD卡错", u"SD card error", u"SD card錯誤", u"Ошибка SD-карты"}},
    {36, {u"登录失败", u"Login failed", u"登录失败", u"Ошибка входа"}},
    {37, {u"无硬盘", u"No Harddisk", u"无硬碟", u"Нет жёсткого диска"}},
    {38, {u"无模块", u"NOMODULE", u"無模塊", u"Нет модуля"}},
    {39, {u"没有SIM卡", u"NO SIM CARD", u"無SIM卡", u"Нет SIM-карты"}},
    {40, {u"拨号成功", u"Dial-up success", u"撥號成功", u"Дозвон успешен"}},
    {41, {u"拨号失败", u"Dial-up failure", u"撥號失敗", u"Ошибка дозвона"}},
    {42, {u"上线", u"on line", u"上線", u"В сети"}},
    {43, {u"下线", u"off line", u"下線", u"Не в сети"}},
};

// Main-type texts, entry {1, n}.
constexpr std::array<std::array<const char16_t*, 4>, 6> kMainTypeTexts = {{
    {u"全部", u"All", u"全部", u"Все"},
    {u"报警", u"Alarm", u"报警", u"Тревога"},
    {u"异常", u"Exception", u"异常", u"Исключение"},
    {u"本地操作", u"Local Ops", u"本地操作", u"Локальные операции"},
    {u"远程操作", u"Remote Ops", u"远程操作", u"Удалённые операции"},
    {u"3G操作", u"3G Operate", u"3G操作", u"Операции 3G"},
}};

struct ParamText {
    // Compared whole and case-sensitively with the key being translated, so "Format" and
    // "formatyes" are separate keys.
    const char16_t* key;
    std::array<const char16_t*, 4> text;
};

// Alarm0 has only a Traditional Chinese text and Alarm4 lacks just that one. A null here makes the
// key count as not listed in that language.
constexpr ParamText kParamTexts[] = {
    {u"Channel1", {u"通道1", u"Channel1", u"頻道1", u"Канал 1"}},
    {u"Channel2", {u"通道2", u"Channel2", u"頻道2", u"Канал 2"}},
    {u"Channel3", {u"通道3", u"Channel3", u"頻道3", u"Канал 3"}},
    {u"Channel4", {u"通道4", u"Channel4", u"頻道4", u"Канал 4"}},
    {u"Channel5", {u"通道5", u"Channel5", u"頻道5", u"Канал 5"}},
    {u"Channel6", {u"通道6", u"Channel6", u"頻道6", u"Канал 6"}},
    {u"Channel7", {u"通道7", u"Channel7", u"頻道7", u"Канал 7"}},
    {u"Channel8", {u"通道8", u"Channel8", u"頻道8", u"Канал 8"}},
    {u"ChannelAll", {u"全部通道", u"All", u"全部頻道", u"Все каналы"}},
    {u"Alarm0", {nullptr, nullptr, u"警報0", nullptr}},
    {u"Alarm1", {u"报警1", u"Alarm1", u"警報1", u"Тревога 1"}},
    {u"Alarm2", {u"报警2", u"Alarm2", u"警報2", u"Тревога 2"}},
    {u"Alarm3", {u"报警3", u"Alarm3", u"警報3", u"Тревога 3"}},
    {u"Alarm4", {u"报警4", u"Alarm4", nullptr, u"Тревога 4"}},
    {u"Alarm5", {u"报警5", u"Alarm5", u"警報5", u"Тревога 5"}},
    {u"Alarm6", {u"报警6", u"Alarm6", u"警報6", u"Тревога 6"}},
    {u"Alarm7", {u"报警7", u"Alarm7", u"警報7", u"Тревога 7"}},
    {u"Alarm8", {u"报警8", u"Alarm8", u"警報8", u"Тревога 8"}},
    {u"Exception", {u"异常处理", u"Exception", u"異常處理", u"Исключение"}},
    {u"NetSet", {u"网络设置", u"Network", u"網路設定", u"Сеть"}},
    {u"PTZSet", {u"云台设置", u"PTZ", u"PTZ設定", u"PTZ"}},
    {u"Format", {u"格式化", u"Format", u"格式化", u"Форматирование"}},
    {u"IdeMast", {u"IDE主", u"IdeMast", u"硬碟0", u"IDE ведущий"}},
    {u"IdeSlav", {u"IDE从", u"IdeSlav", u"硬碟1", u"IDE ведомый"}},
    {u"RecSet", {u"录像设置", u"Record", u"錄影設定", u"Запись"}},
    {u"Login", {u"登录", u"Login", u"使用者登錄", u"Вход"}},
    {u"Update", {u"升级", u"Update", u"軟體更新", u"Обновление"}},
    {u"ImageSet", {u"图像设置", u"Video", u"影像設定", u"Видео"}},
    {u"AlarmSet", {u"报警设置", u"AlarmSet", u"警報設定", u"Настройка тревог"}},
    {u"SysPara", {u"系统参数", u"SysPara", u"系統參數", u"Системные параметры"}},
    {u"formatyes", {u"是", u"Formatted", u"是", u"Отформатирован"}},
    {u"formatno", {u"否", u"Unformatted", u"否", u"Не отформатирован"}},
    {u"Abnormal", {u"异常", u"Abnormal", u"異常", u"Сбой"}},
    {u"NOHDD", {u"无硬盘", u"NOHDD", u"无硬盘", u"Нет диска"}},
    {u"HDDERR", {u"硬盘故障", u"HDDERR", u"硬盘故障", u"Ошибка диска"}},
    {u"LockDisk", {u"硬盘锁", u"LockDisk", u"硬盤鎖", u"Блокировка диска"}},
    {u"Hand", {u"手动", u"Hand", u"手動", u"Вручную"}},
    {u"Timing", {u"定时", u"Timing", u"定時", u"По расписанию"}},
    {u"RemoteCtrl", {u"遥控", u"RemoteCtrl", u"遙控", u"Пульт"}},
    {u"Illegal", {u"非法", u"Illegal", u"非法", u"Недопустимо"}},
};

// Sub type -> event code for each main type; 0 marks a sub type that is not listed.
constexpr int kNoCode = 0;
// Rows shorter than 14 are filled with zeros, which equal kNoCode, so their missing sub types read
// as not listed. The empty row for main type 4 keeps main type 5 at its own index. Example: main
// type 1, sub type 9 gives code 32, "Reboot" in English.
constexpr std::array<std::array<int, 14>, 6> kSubTypeCodes = {{
    {3, 4, 5, 6},                                          // 0 alarm
    {8, 9, 10, 11, 12, 13, 14, 15, 16, 32, kNoCode, 36, 37, 37},  // 1 local operation (10 unlisted)
    {17, 18, 13, 14, 19, 20, 21, 22, 23, 33},              // 2 remote operation
    {24, 25, 26, 27, 29, 34, 35},                          // 3 exception
    {},                                                    // 4 has no texts
    {38, 39, 40, 41, 42, 43},                              // 5 3G
}};
// The main-type entry {1, n} of each main type.
constexpr int kMainTypeEntry[6] = {1, 3, 4, 2, 0, 5};

// These two codes are rows of kEventTexts, so the fallback texts are translated like any event
// text.
constexpr int kUnknownMainCode = 30;
constexpr int kUnknownSecondCode = 31;

// A std::u16string must not be built from a null pointer, so a lookup without a match becomes an
// empty string here.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

uint8_t LogTextTableForLanguage(uint8_t language)
{
    // Language index and table index differ: 3 selects table 2, while 2 has no case of its own and
    // falls to table 3. The result is at most 3, so it can index a text row directly.
    switch (language) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 2;
    default: return 3;
    }
}

const char16_t* get_log_text(int value, int sub)
{
    // The index is a writable global, so a value above 3 is read as 3 rather than running past the
    // four columns.
    const uint8_t table = g_nLogTextTable < 4 ? g_nLogTextTable : 3;
    if (sub == -1) {
        // A row with the right code but a null text doesn't end the search; it finishes with null
        // when no other row fits.
        for (const EventText& row : kEventTexts)
            if (row.code == value && row.text[table]) return row.text[table];
        return nullptr;
    }
    // Main-type texts exist only under value 1, with sub from 0 to 5. Testing for negatives first
    // keeps the conversion to size_t below valid.
    if (sub < 0 || value != 1 || sub >= int(kMainTypeTexts.size())) return nullptr;
    return kMainTypeTexts[size_t(sub)][table];
}

std::u16string translate_log_param(std::u16string_view key, uint8_t language)
{
    g_nLogTextTable = LogTextTableForLanguage(language);
    for (const ParamText& row : kParamTexts)
        if (key == row.key && row.text[g_nLogTextTable]) return row.text[g_nLogTextTable];
    // Example: "Alarm0" in English finds a row without text and comes back as "Alarm0", while
    // "Alarm4" in Traditional Chinese comes back empty.
    return g_nLogTextTable == 2 ? std::u16string() : std::u16string(key);
}

int get_log_type_text(int main, int sub, std::u16string& mainText, std::u16string& eventText, uint8_t language)
{
    g_nLogTextTable = LogTextTableForLanguage(language);
    // Both outputs get their fallback before any check, so each early return leaves them filled.
    mainText = Text(get_log_text(kUnknownMainCode, -1));
    eventText = Text(get_log_text(kUnknownSecondCode, -1));
    // Main types 0 to 5 have a row in both mapping arrays; this check and the next keep the
    // indexing below within them.
    if (main >= 6) return 0;
    // Main type 4 has entry 0, which would read as "All", so it leaves here with the unknown
    // texts. It still returns 1.
    if (main < 0 || main == 4) return 1;
    mainText = Text(get_log_text(1, kMainTypeEntry[main]));
    const auto& codes = kSubTypeCodes[size_t(main)];
    // An unlisted sub type keeps the unknown text. Main type 1 with sub type 10 gives "Local Ops"
    // and "Unknown second" in English.
    if (sub >= 0 && sub < int(codes.size()) && codes[size_t(sub)] != kNoCode)
        eventText = Text(get_log_text(codes[size_t(sub)], -1));
    return 1;
}
