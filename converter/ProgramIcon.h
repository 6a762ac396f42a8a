// The converter's icon (a film strip with an arrow), drawn rather than shipped.
#pragma once

#include <QIcon>

QIcon MakeProgramIcon();
