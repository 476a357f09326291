/*
 * Keeps Qt's own translator in step with the console's language. Each call first removes the
 * translator an earlier call installed, so repeated calls leave at most one installed.
 */
#include "platform/ui/QtTranslations.h"

#include "platform/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace pelmora {

bool installQtTranslations()
{
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (!russian())
        return true;
    auto translator = std::make_unique<QTranslator>();
    // If the load fails, no translator is left installed, because the old one was already removed.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}

}  // namespace pelmora
