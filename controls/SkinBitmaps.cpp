#include "controls/SkinBitmaps.h"

#include <QString>

static void InitSkinResources()
{
    // The resources live in a static library; they must be registered by hand.
    static const bool done = [] {
        Q_INIT_RESOURCE(controls);
        return true;
    }();
    (void)done;
}

QImage LoadSkinBitmap(int id)
{
    InitSkinResources();
    return QImage(QString(":/skin/%1.png").arg(id));
}
