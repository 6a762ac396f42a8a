// Enter, Escape and Alt never close or otherwise drive the program's main window and its pages. They are
// taken before any widget inside such a window or page sees them, so that a focused button does not fire
// on Enter (it still takes Space) and no line edit, list or picker passes them on to the window.
#pragma once

#include <functional>

class QKeyEvent;
class QWidget;

// True for the keys swallowed: Enter (either key), Escape and Alt.
bool IsDialogKey(const QKeyEvent& event);

// Key events on their way to `root` or any widget inside it for which `isOurs` is true are taken before
// that widget sees them: no shortcut takes them either, and `onPress` (when given) is called for each
// press. A key a registered hot key wants is left to the hot key. The filter lives as long as `root`.
void TakeKeysBefore(QWidget* root, std::function<bool(const QKeyEvent&)> isOurs,
                    std::function<void(const QKeyEvent&)> onPress = {});

// TakeKeysBefore for the dialog keys, doing nothing with them.
void FilterDialogKeys(QWidget* root);
