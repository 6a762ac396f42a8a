/*
 * Sets up the base widget, hands each resize on to the derived page's LayoutControls and shows
 * messages whose text and caption are looked up by key.
 */
#include "pages/RecorderFilePage.h"

#include "platform/qt/dialog_keys.h"
#include "platform/qt/dialogs.h"
#include "settings/LangText.h"

CRecorderFilePage::CRecorderFilePage(QWidget* parent, const char* objectName) : QWidget(parent)
{
    setObjectName(objectName);
    // A QWidget subclass paints its style-sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    FilterDialogKeys(this);
}

void CRecorderFilePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

void CRecorderFilePage::Prompt(const char* key, const char* captionKey)
{
    dialogs::MessageBox(this, GetLangText(key), GetLangText(captionKey), dialogs::Icon::Information);
}
