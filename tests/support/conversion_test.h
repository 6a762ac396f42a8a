// The fixture of the whole-record conversion tests (AVI, MP4): a temporary folder, the conversion run
// with hooks that count their calls, and the temporaries a conversion may have left there. Header-only:
// the support library does not link the exports.
#pragma once

#include "exports/record_to_avi.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

class ConversionTest : public ::testing::Test {
protected:
    using Converter = ExportResult (*)(const std::string& record, const std::string& target,
                                       const ConversionHooks& hooks, int32_t base, targetfile::Replace replace);

    ConversionTest(Converter convert, const char* folderPrefix) : m_convert(convert), dir(folderPrefix) {}

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Writes the record, converts it, and counts the hooks' calls.
    ExportResult Convert(const RecordBuilder& record, const std::string& target, int stopAfter = -1)
    {
        const std::string source = Path("in.kvz");
        if (!record.WriteFile(source)) return ExportResult::SourceFailed;
        return ConvertFile(source, target, stopAfter);
    }
    // `stopAfter` frames done, the conversion is asked to stop; -1: never.
    ExportResult ConvertFile(const std::string& source, const std::string& target, int stopAfter = -1,
                             targetfile::Replace replace = targetfile::Replace::Never)
    {
        started = -1;
        done = 0;
        soundDropped = false;
        ConversionHooks hooks;
        hooks.started = [this](int64_t total) { started = int(total); };
        hooks.frameDone = [this] {
            ++done;
            if (afterFrame) afterFrame();
        };
        hooks.stopRequested = [this, stopAfter] { return stopAfter >= 0 && done >= stopAfter; };
        hooks.soundDropped = [this] { soundDropped = true; };
        return m_convert(source, target, hooks, 0, replace);
    }

    // The hidden names in the folder: temporaries a conversion left behind.
    std::vector<std::string> Hidden() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
        return names;
    }

private:
    Converter m_convert;

protected:
    TempFolder dir;
    std::function<void()> afterFrame;  // also called after each frame
    int started = -1;
    int done = 0;
    bool soundDropped = false;
};

}  // namespace fixture
