// The fixture of the whole-record conversion tests (AVI, MP4): a temporary folder, the conversion run
// with hooks that count their calls, and the temporaries a conversion may have left there. Header-only:
// the support library does not link the exports.
#pragma once

#include "exports/record_to_avi.h"
#include "platform/fd_io.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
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

    // A record of `pictures` pictures with sound, made and written as `name` in the folder; `made` keeps
    // its builder for variants of it. A fatal failure when it cannot be made.
    void MakeRecordFile(const std::string& name, int pictures, converter_fixture::Made& made)
    {
        converter_fixture::Spec spec;
        spec.videoFrames = pictures;
        made = converter_fixture::Make(spec);
        ASSERT_EQ(made.videoFrames, pictures);
        ASSERT_TRUE(made.builder.WriteFile(Path(name)));
    }

    // The failures before the first frame, with `record` a good record file in the folder and `target` a
    // free name there: a record that cannot be opened fails as the source's problem before `started`; a
    // target in a folder that does not exist, and the record itself as the target, fail as the target's,
    // and the record stays as it was. No file appears at `target`.
    void ExpectFailuresBeforeTheFirstFrame(const std::string& record, const std::string& target)
    {
        EXPECT_EQ(ConvertFile(Path("missing.kvz"), target), ExportResult::SourceFailed);
        EXPECT_EQ(started, -1);
        EXPECT_FALSE(std::filesystem::exists(target));

        const std::string name = std::filesystem::path(target).filename().string();
        EXPECT_EQ(ConvertFile(record, Path("no/such/folder/" + name)), ExportResult::TargetFailed);
        // The record itself as the target, named another way: refused before anything is overwritten.
        const auto size = std::filesystem::file_size(record);
        const std::string sameRecord = Path("./" + std::filesystem::path(record).filename().string());
        EXPECT_EQ(ConvertFile(record, sameRecord), ExportResult::TargetFailed);
        EXPECT_EQ(std::filesystem::file_size(record), size);
        EXPECT_FALSE(std::filesystem::exists(target));
    }

    // Only a regular file is ever a target: a named pipe (with a reader, so that nothing would wait), a
    // link planted at the target's name, and a device, each named with `extension`, are refused as the
    // target's problem before a byte is written, by the conversion and by `alsoConvert` where given, and
    // what they lead to stays as it was.
    using TargetConversion = std::function<ExportResult(const std::string& record, const std::string& target)>;
    void ExpectNoPlainFileTargetRefused(const std::string& extension, const TargetConversion& alsoConvert = nullptr)
    {
        converter_fixture::Made made;
        ASSERT_NO_FATAL_FAILURE(MakeRecordFile("in.kvz", 10, made));
        const std::string pipe = Path("pipe" + extension);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        fdio::UniqueFd reader(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
        ASSERT_TRUE(reader.valid());
        const std::string victim = Path("victim.bin");
        std::ofstream(victim) << "keep me";
        const std::string link = Path("link" + extension);
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

        for (const std::string& target : {pipe, link, std::string("/dev/null")}) {
            SCOPED_TRACE(target);
            EXPECT_EQ(ConvertFile(Path("in.kvz"), target), ExportResult::TargetFailed);
            if (alsoConvert) {
                EXPECT_EQ(alsoConvert(Path("in.kvz"), target), ExportResult::TargetFailed);
            }
        }
        char byte = 0;
        EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "something was written into the pipe";
        EXPECT_EQ(ReadFile(victim), "keep me");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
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

// A record of 24 pictures whose encoder made a key frame of every eighth (0, 8, 16), stored with the key
// frame types 3, 5 and 3; the pictures in `others` are stored with the types given (no key frame type),
// the rest with 0.
inline void TwentyFourPicturesKeyedEvery8(converter_fixture::Spec& spec,
                                           std::initializer_list<std::pair<int, uint8_t>> others)
{
    spec.videoFrames = 24;
    spec.gop = 8;
    spec.frameTypes.assign(24, 0);
    spec.frameTypes[0] = 3;
    spec.frameTypes[8] = 5;
    spec.frameTypes[16] = 3;
    for (const auto& [picture, type] : others) spec.frameTypes[size_t(picture)] = type;
}

}  // namespace fixture
