#include "StringTables.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QMutex>
#include <QTranslator>

#include <memory>

namespace {

QString tablePath(const QString &languageCode)
{
    return QStringLiteral(":/i18n/vantel_%1.qm").arg(languageCode);
}

// Tables loaded on demand for per-language lookups; kept for the process's life.
QTranslator *tableFor(const QString &languageCode)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<QTranslator>> tables;
    QMutexLocker lock(&mutex);
    auto &table = tables[languageCode];
    if (!table) {
        table = std::make_shared<QTranslator>();
        if (!table->load(tablePath(languageCode)))
            qWarning("String table for %s not found", qPrintable(languageCode));
    }
    return table.get();
}

// Qt's own texts (the context menus of text fields, standard buttons) in the same
// language. English needs none; a language without a table keeps Qt's English.
void installToolkitTable(const QString &languageCode)
{
    static QTranslator toolkit;
    QCoreApplication::removeTranslator(&toolkit);
    if (languageCode == QLatin1String("en"))
        return;
    if (toolkit.load(QStringLiteral("qtbase_") + languageCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&toolkit);
    else
        qWarning("Qt's string table for %s not found", qPrintable(languageCode));
}

} // namespace

namespace StringTables {

bool install(const QString &languageCode)
{
    static QTranslator *installed = nullptr;
    if (installed)
        QCoreApplication::removeTranslator(installed);
    installed = tableFor(languageCode);
    installToolkitTable(languageCode);
    return QCoreApplication::installTranslator(installed);
}

QString localized(const char *key)
{
    return qtTrId(key);
}

QString localized(const char *key, const QString &languageCode)
{
    const QString text = tableFor(languageCode)->translate(nullptr, key);
    return text.isEmpty() ? QString::fromUtf8(key) : text;
}

} // namespace StringTables
