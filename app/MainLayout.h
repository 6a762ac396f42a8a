// Where the main window, its tabs and its page area go for a screen height. Pure, so it can be checked
// for every height without a screen.
#pragma once

#include <QRect>
#include <QSize>

#include <array>

// Page slots of the main window.
enum PageSlot { PageSearch = 0, PagePlayback = 1, PageLog = 2, PageLocalDir = 3, PageEvent = 4, PagePicture = 5 };
constexpr int kPageSlots = 6;

struct MainWindowLayout {
    enum Kind { None, Large, Medium, Small };
    Kind kind = None;
    QRect window;                  // main window, client coordinates on the screen
    std::array<int, kPageSlots> tabX{-1, -1, -1, -1, -1, -1};  // -1: that tab is not moved
    QRect pageArea;
    QSize pageSize;                // pages are 32 pixels taller than the page area
    bool createPicturePage = false;
    bool keepFullScreen = false;   // a full-screen playback page stays in full screen (and nothing else moves)
};

// 768 and more: Large; 600 to 767: Medium; 1 to 599 (480 among them): Small; no screen (0): None.
MainWindowLayout ComputeMainWindowLayout(int screenHeight);

// Every layout puts the tab bar here and gives moved tabs this size at y = -2.
constexpr QRect kTabBarRect(-2, -2, 762, 34);
constexpr QSize kTabSize(88, 34);
