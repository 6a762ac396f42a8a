/*
 * Posts go through one atomic pointer, loaded once per post so that the null test and the call
 * agree.
 */
#include "platform/messages.h"

#include <atomic>

namespace {
std::atomic<MessageSink*> g_sink{nullptr};
}  // namespace

void SetMessageSink(MessageSink* sink)
{
    g_sink = sink;
}

bool PostMessage(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    MessageSink* sink = g_sink.load();
    return sink && sink->Post(handle, msg, wParam, lParam);
}
