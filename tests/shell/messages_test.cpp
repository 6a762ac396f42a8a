/*
 * Checks window messages on a Qt event loop: a post from another thread waits in the queue until
 * events are processed, while a send reaches the receiver at once and hands back its result. After
 * unregistering, neither gets through.
 */
#include "platform/qt/messages.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Recorder : MessageReceiver {
    std::vector<uint32_t> got;
    LPARAM last = 0;
    LPARAM OnMessage(uint32_t msg, WPARAM, LPARAM l) override { got.push_back(msg); last = l; return 7; }
};

}  // namespace

TEST(Messages, PostedFromAnotherThreadArriveOnTheReceiversThreadAndStopAfterUnregister)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Recorder r;
    WindowHandle h = RegisterWindow(&app, &r);
    std::thread t([h] {
        EXPECT_TRUE(PostMessage(h, WM_PLAY_FILE_END, 0, MakeLParam(-2, 5)));
    });
    t.join();
    EXPECT_TRUE(r.got.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(LParamFirst(r.last), -2);
    EXPECT_EQ(LParamSecond(r.last), 5);
    EXPECT_EQ(SendMessage(h, WM_PLAY_FILE_RANGE, 0, 0), 7);

    // Still queued when the receiver goes, so the count below stays at two: the first post and the
    // send.
    PostMessage(h, WM_MAP_CLEAR_TRACK, 0, 0);
    UnregisterWindow(h);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.got.size(), 2u);  // the queued message was dropped
    EXPECT_FALSE(PostMessage(h, WM_MAP_CLEAR_TRACK, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_MAP_CLEAR_TRACK, 0, 0), 0);
}
