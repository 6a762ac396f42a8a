// Cost of one text lookup (the file is read at every lookup) and of the code-page conversions.
#include "platform/codepage.h"
#include "settings/Config.h"
#include "settings/LangText.h"

#include <benchmark/benchmark.h>

static void BM_GetLangText(benchmark::State& state)
{
    g_strLanguageIniPath = QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini");
    g_nLanguage = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(GetLangText("MessageAVIsucceed"));  // a key near the end
}
BENCHMARK(BM_GetLangText)->Arg(0)->Arg(3)->UseRealTime();  // reads the file

static void BM_PathToCodePage(benchmark::State& state)
{
    const std::u16string path = u"/media/kalvo/BackUpFile/粤A12345_20260101120000_CH1.kvz";
    for (auto _ : state) benchmark::DoNotOptimize(codepage::FromWide(path));
}
BENCHMARK(BM_PathToCodePage);

BENCHMARK_MAIN();
