/*
 * Opens a record and reports its video and sound frames as one sum before it drops a record of
 * zero frames, so `started` also hears a total of 0.
 */
#include "exports/conversion_source.h"

#include "recorder/qk_file.h"

ConversionSource OpenRecordToConvert(const std::string& path, int32_t base, const ConversionHooks& hooks)
{
    ConversionSource source;
    source.record = OpenRecordForReading(path, base);
    if (!source.record) return source;
    QK_FileHandle* h = source.record.get();
    source.totalFrames = int64_t(QK_FileGetVideoFrameCount(h)) + QK_FileGetAudioFrameCount(h);
    if (hooks.started) hooks.started(source.totalFrames);
    if (source.totalFrames == 0) source.record.reset();  // nothing to convert
    return source;
}
