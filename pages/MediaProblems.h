// The words a search uses to tell the user which recorder medium it could not read, and why.
#pragma once

#include "platform/qt/drives.h"

#include <QString>

#include <string>
#include <vector>

// One line per medium: the reason, then the medium's folder. `unusable` are the roots the drive scan
// passed over, `damaged` the recognised media whose index could not be opened. Empty when all was read.
QString DescribeUnreadableMedia(const std::vector<drives::UnusableRoot>& unusable,
                                const std::vector<std::string>& damaged);
