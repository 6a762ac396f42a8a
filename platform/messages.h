// User messages between threads and pages, without any toolkit: the message numbers, the parameter
// types and the one way a thread posts. A message carries (msg, wParam, lParam) by value; nothing the
// receiver must free. The user-interface layer (platform/qt/messages.h) installs the sink that
// delivers posted messages on the receiver's thread; with no sink installed a post fails quietly.
#pragma once

#include <cstdint>

using WindowHandle = int;  // 0 means "no window"
using WPARAM = intptr_t;
using LPARAM = intptr_t;

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_PLAY_FILE_RANGE = WM_USER + 103;
constexpr uint32_t WM_PLAY_FILE_END = WM_USER + 104;
constexpr uint32_t WM_PLAY_NO_PICTURE = WM_USER + 124;
constexpr uint32_t WM_CUT_BACKUP_RECORD = WM_USER + 117;
constexpr uint32_t WM_CUT_BACKUP_AVI = WM_USER + 118;
constexpr uint32_t WM_MAP_ADD_POINT = WM_USER + 802;
constexpr uint32_t WM_MAP_CLEAR_TRACK = WM_USER + 803;

// Packs two 32-bit integers into one parameter (in place of a pair the sender allocates).
constexpr LPARAM MakeLParam(int32_t first, int32_t second)
{
    return LPARAM((uint64_t(uint32_t(second)) << 32) | uint32_t(first));
}
constexpr int32_t LParamFirst(LPARAM l) { return int32_t(uint32_t(uint64_t(l))); }
constexpr int32_t LParamSecond(LPARAM l) { return int32_t(uint32_t(uint64_t(l) >> 32)); }

// Where posted messages go: implemented by the user-interface layer.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Thread-safe: queues the message for the receiver's thread. False when the handle names no receiver.
    virtual bool Post(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Installs the sink (null removes it). The sink must outlive every post.
void SetMessageSink(MessageSink* sink);

// Thread-safe: posts through the installed sink. False when there is none or it refused the message.
bool PostMessage(WindowHandle handle, uint32_t msg, WPARAM wParam, LPARAM lParam);
