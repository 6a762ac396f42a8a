// The diagnostics seam: standard-output lines and log lines go where they always went unless a sink
// takes them, and the codec library's own lines stay off stderr once an H.264 decoder was opened.
#include "platform/avcdec.h"
#include "platform/diagnostics.h"
#include "recorder/event_file.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Line {
    diagnostics::Channel channel;
    // Empty when the sink was called with a null log name.
    std::string log;
    std::string text;
};

// Collects every line while it lives.
class SinkCapture {
public:
    SinkCapture()
    {
        // The lambda keeps a pointer to this object, so the object must stay where it is for as
        // long as the sink is set.
        diagnostics::SetSink([this](diagnostics::Channel channel, const char* log, std::string_view text) {
            // A std::string must not be built from a null pointer, hence the fallback. The text is
            // copied because a string_view does not keep the characters it points to alive.
            lines.push_back({channel, log ? log : "", std::string(text)});
        });
    }
    // The destructor body runs before the members are destroyed, so the sink is removed while
    // lines still exists.
    ~SinkCapture() { diagnostics::SetSink({}); }
    std::vector<Line> lines;
};

}  // namespace

TEST(Diagnostics, PrintWritesTheLineToStandardOutputUnlessASinkTakesIt)
{
    testing::internal::CaptureStdout();
    diagnostics::Print("read file error\n");
    diagnostics::Print("%s:frame_pos=%ld beyond the readable range\n", "custommp4_read_frame", 12L);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "read file error\ncustommp4_read_frame:frame_pos=12 beyond the readable range\n");

    // From here to the end of the test the sink takes the lines; the calls above ran without one.
    SinkCapture sink;
    const std::string longText(3000, 'x');  // longer than the seam's stack buffer
    testing::internal::CaptureStdout();
    diagnostics::Print("verify error\n");
    diagnostics::Print("%s\n", longText.c_str());
    // Nothing may reach standard output as well: a sink replaces the normal target and does not
    // merely get a copy.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One entry for each call, so the long line must arrive whole, as 3001 characters with its
    // newline, and not in pieces.
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].channel, diagnostics::Channel::Output);
    EXPECT_EQ(sink.lines[0].text, "verify error\n");
    EXPECT_EQ(sink.lines[1].text, longText + "\n");
}

// Callers print a line about a failed write and then read errno to tell a full disk from a broken
// target: a line that itself cannot be written (the player started from a desktop has no terminal)
// must leave errno as the failed write set it.
TEST(Diagnostics, ALineThatCannotBeWrittenLeavesErrnoAlone)
{
    // Output still buffered from earlier has to leave through the real descriptors, before they
    // are swapped for one that cannot be written.
    std::fflush(stdout);
    std::fflush(stderr);
    // The duplicates keep the original targets open, so that they can be put back after the calls.
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedErr, 0);
    const int readOnly = ::open("/dev/null", O_RDONLY);  // every write to it fails with EBADF
    ASSERT_GE(readOnly, 0);
    ::dup2(readOnly, STDOUT_FILENO);
    ::dup2(readOnly, STDERR_FILENO);

    // Differs from the EBADF that the failing write produces, so an errno overwritten by Print
    // would show.
    errno = ENOSPC;
    diagnostics::Print("write data error\n");
    // Saved at once, because the calls that follow may change errno themselves.
    const int afterPrint = errno;
    // Set again so that the check of PrintError does not depend on what Print did.
    errno = ENOSPC;
    diagnostics::PrintError("write");
    const int afterPrintError = errno;

    // A failed write leaves the stream's error indicator set until it is cleared, and later tests
    // use the same streams.
    std::clearerr(stdout);
    std::clearerr(stderr);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    ::close(readOnly);
    // Checked only after the descriptors are restored, so that a failure message can be seen.
    EXPECT_EQ(afterPrint, ENOSPC);
    EXPECT_EQ(afterPrintError, ENOSPC);
}

TEST(Diagnostics, LogLinesGoToTheMappedFileOrTheSink)
{
    fixture::TempFolder state("diagnostics_test_");
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    diagnostics::AppendToLog("c:\\kalvoplay.txt", "one\r\n");
    // The second call must add to the file: the check below expects both lines in order.
    diagnostics::AppendToLog("c:\\kalvoplay.txt", "two\r\n");
    const std::string plain = (state.Path() / "plain.txt").string();
    diagnostics::AppendToLog(plain.c_str(), "three\r\n");
    // A null log name has to be tolerated. The exact contents compared below show that the line
    // ends up in neither file.
    diagnostics::AppendToLog(nullptr, "lost\r\n");
    EXPECT_EQ(fixture::ReadFile((state.Path() / "kalvoplayer" / "kalvoplay.txt").string()), "one\r\ntwo\r\n");
    EXPECT_EQ(fixture::ReadFile(plain), "three\r\n");

    SinkCapture sink;
    diagnostics::AppendToLog("c:\\threadlog.txt", "four\r\n");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].channel, diagnostics::Channel::Log);
    // The sink gets the name as the caller gave it, not the path it would be mapped to.
    EXPECT_EQ(sink.lines[0].log, "c:\\threadlog.txt");
    EXPECT_EQ(sink.lines[0].text, "four\r\n");
    // The stream is not good when the file cannot be opened, which shows that no file was made for
    // a line the sink took.
    EXPECT_FALSE(std::ifstream((state.Path() / "kalvoplayer" / "threadlog.txt").string()).good());
    ::unsetenv("XDG_STATE_HOME");
}

TEST(Diagnostics, ErrorLinesGoToStandardErrorAsPerrorWroteThemUnlessASinkTakesThem)
{
    fixture::TempFolder dir("diagnostics_test_");
    // Only the path is built. The file is never created, so opening it fails with ENOENT.
    const std::string missing = (dir.Path() / "event00.bin").string();
    EventNameTable names{};
    testing::internal::CaptureStderr();
    // PrintError takes its message from errno, so the value is set by hand for the direct call.
    errno = ENOENT;
    diagnostics::PrintError("fopen");
    EXPECT_FALSE(read_event_names(missing.c_str(), names));
    // The first line comes from the direct call, the second from read_event_names, which reports
    // its own failed open in the same form.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fopen: No such file or directory\nfopen: No such file or directory\n");

    SinkCapture sink;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_event_names(missing.c_str(), names));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].channel, diagnostics::Channel::Error);
    EXPECT_EQ(sink.lines[0].text, "fopen: No such file or directory\n");
}

TEST(Diagnostics, TheCodecLibrarysLinesStayOffStderrOnceADecoderWasOpened)
{
    avcdDecoder* decoder = avcdOpen(nullptr, nullptr);
    ASSERT_NE(decoder, nullptr);
    testing::internal::CaptureStderr();
    // With a null context FFmpeg puts no prefix before the message, so the sink below can be
    // compared with the bare text.
    av_log(nullptr, AV_LOG_ERROR, "no frame!\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "quiet by default";

    // Set after the decoder was opened, so a sink must take effect without opening it again.
    SinkCapture sink;
    av_log(nullptr, AV_LOG_ERROR, "no frame!\n");
    av_log(nullptr, AV_LOG_DEBUG, "below the library's level\n");
    // Only the error line counts: the debug line lies beyond FFmpeg's default level of AV_LOG_INFO
    // and must be dropped even with a sink set.
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].channel, diagnostics::Channel::Codec);
    EXPECT_EQ(sink.lines[0].text, "no frame!\n");
    avcdClose(decoder);
}
