#include "app/MainLayout.h"

MainWindowLayout ComputeMainWindowLayout(int h)
{
    MainWindowLayout l;
    if (h >= 768) {
        l.kind = MainWindowLayout::Large;
        l.keepFullScreen = true;
        l.window = QRect(0, 0, 760, 738);
        // LocalDir takes the place of the hidden Log tab, next to Playback.
        l.tabX = {2, 96, 188, 188, 372, 464};
        l.pageArea = QRect(0, 32, 754, 674);
        l.createPicturePage = true;
    } else if (h >= 600) {
        l.kind = MainWindowLayout::Medium;
        l.window = QRect(0, 0, 760, h - 40);
        l.tabX = {2, 96, 188, 280, -1, -1};
        l.pageArea = QRect(0, 32, 754, h - 104);
    } else if (h > 0) {
        // 480, and every other height below 600: the smallest layout, which the window scrolls when the
        // screen is smaller still (a scaled screen).
        l.kind = MainWindowLayout::Small;
        l.window = QRect(0, 0, 760, 546);
        l.pageArea = QRect(0, 32, 754, 482);
    } else {
        return l;  // no screen
    }
    l.pageSize = QSize(l.pageArea.width(), l.pageArea.height() + 32);
    return l;
}
