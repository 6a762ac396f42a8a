// Enter, Escape and Alt never close or otherwise drive the program's windows and pages.
#pragma once

class QKeyEvent;

// True (and the event accepted) when `event` is one of those keys: the caller does not pass it on.
bool SwallowDialogKey(QKeyEvent* event);
