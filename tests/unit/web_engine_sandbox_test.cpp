// The map's web engine and root: the sandbox goes off only for root, once, and is said once.
#include "platform/diagnostics.h"
#include "platform/web_engine_sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Runs PrepareForUser for 1000, 0 and 0 again in that order, since the process-wide variable and
// the captured lines carry over from call to call.
TEST(WebEngineSandbox, OffOnlyForRootAndSaidOnce)
{
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    std::vector<std::string> lines;
    diagnostics::SetSink([&](diagnostics::Channel, const char*, std::string_view text) { lines.emplace_back(text); });

    EXPECT_FALSE(websandbox::PrepareForUser(1000));
    EXPECT_EQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr) << "another user keeps the sandbox";
    EXPECT_TRUE(lines.empty());

    EXPECT_TRUE(websandbox::PrepareForUser(0));
    ASSERT_NE(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr);
    EXPECT_STREQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    EXPECT_FALSE(websandbox::PrepareForUser(0)) << "already off";
    // Counts across all three calls, so the repeat added nothing; stopping here also keeps
    // lines[0] from indexing an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sandbox"), std::string::npos) << lines[0];

    // The sink captures the local vector by reference, so it is removed before that vector dies.
    diagnostics::SetSink(nullptr);
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}
