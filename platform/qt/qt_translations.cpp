#include "platform/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qttranslations {

namespace {

const char* LocaleOf(int language)
{
    switch (language) {
    case 0: return "zh_CN";
    case 2: return "ru";
    case 3: return "zh_TW";
    default: return nullptr;
    }
}

}  // namespace

bool Install(int language)
{
    // One translator for the life of the application; it is taken out before it loads another file.
    static QTranslator* translator = nullptr;
    if (!translator) translator = new QTranslator(QCoreApplication::instance());
    QCoreApplication::removeTranslator(translator);
    const char* locale = LocaleOf(language);
    if (!locale) return false;
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(locale),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(translator);
}

}  // namespace qttranslations
