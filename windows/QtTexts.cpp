/*
 * Loads the German catalogue from Qt's translations directory, then installs it; Qt takes no
 * ownership, so `translator` must stay alive.
 */
#include "QtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace horavist {

bool installGermanQtTexts(QTranslator &translator)
{
    if (!translator.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    return QCoreApplication::installTranslator(&translator);
}

} // namespace horavist
