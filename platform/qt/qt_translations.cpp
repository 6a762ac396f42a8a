#include "platform/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <array>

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

QLocale LocaleOfLanguage(int language)
{
    switch (language) {
    case 0: return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    case 2: return QLocale(QLocale::Russian, QLocale::Russia);
    case 3: return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

// The kinds of entries the file dialogs list ("Folder", "%1 File", ...) are missing from Qt's translation
// files; the dialogs' Type column and sidebar would stay English. Texts per language: zh_CN, ru, zh_TW.
struct KindText {
    const char* source;
    std::array<const char*, 3> translated;
};
constexpr KindText kFileKinds[] = {
    {"Folder", {"文件夹", "Папка", "資料夾"}},
    {"File", {"文件", "Файл", "檔案"}},
    {"%1 File", {"%1 文件", "Файл %1", "%1 檔案"}},
    {"Drive", {"驱动器", "Диск", "磁碟機"}},
    {"File Folder", {"文件夹", "Папка", "資料夾"}},
    {"Alias", {"别名", "Ярлык", "別名"}},
    {"Shortcut", {"快捷方式", "Ярлык", "捷徑"}},
    {"Unknown", {"未知", "Неизвестный", "未知"}},
};

class FileKindTranslator : public QTranslator {
public:
    explicit FileKindTranslator(QObject* parent) : QTranslator(parent) {}
    void SetColumn(int column) { m_column = column; }
    bool isEmpty() const override { return m_column < 0; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        (void)disambiguation;
        (void)n;
        if (m_column < 0 || !context || !sourceText) return QString();
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0 &&
            qstrcmp(context, "QFileSystemModel") != 0)
            return QString();
        for (const KindText& kind : kFileKinds)
            if (qstrcmp(kind.source, sourceText) == 0) return QString::fromUtf8(kind.translated[size_t(m_column)]);
        return QString();
    }

private:
    int m_column = -1;
};

int ColumnOf(int language)
{
    switch (language) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
    }
}

}  // namespace

bool Install(int language)
{
    // Dates, month names and numbers that Qt formats (the file dialogs among them) follow the language.
    QLocale::setDefault(LocaleOfLanguage(language));

    // One translator of each kind for the life of the application; each is taken out before it loads
    // another language.
    static QTranslator* translator = nullptr;
    static FileKindTranslator* kinds = nullptr;
    if (!translator) translator = new QTranslator(QCoreApplication::instance());
    if (!kinds) kinds = new FileKindTranslator(QCoreApplication::instance());
    QCoreApplication::removeTranslator(translator);
    QCoreApplication::removeTranslator(kinds);
    kinds->SetColumn(ColumnOf(language));
    const char* locale = LocaleOf(language);
    if (!locale) return false;
    QCoreApplication::installTranslator(kinds);  // looked at after Qt's own file, which is installed last
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(locale),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(translator);
}

}  // namespace qttranslations
