/*
 * Reads the two links of the About window from an INI file in the user's settings and decides
 * which addresses may be opened. load() always fills all four fields, since each key has a
 * default, but it does not check the targets; isOpenableLink does that separately.
 */
#include "AboutLinks.h"

#include <QSettings>

namespace horavist {

AboutLinks AboutLinks::load()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"),
                       QStringLiteral("Horavist"));
    settings.beginGroup(QStringLiteral("Info"));
    AboutLinks links;
    links.kontaktText =
        settings.value(QStringLiteral("Kontakt"), QStringLiteral("Kontakt: TAVRIM Kundendienst")).toString();
    links.kontaktZiel = QUrl(
        settings.value(QStringLiteral("KontaktZiel"), QStringLiteral("mailto:kundendienst@tavrim.example")).toString());
    links.webText = settings.value(QStringLiteral("Web"), QStringLiteral("www.tavrim.example")).toString();
    links.webZiel =
        QUrl(settings.value(QStringLiteral("WebZiel"), QStringLiteral("https://www.tavrim.example/")).toString());
    return links;
}

bool isOpenableLink(const QUrl &url)
{
    // Lower case makes the comparison independent of how the scheme is written; a URL without a
    // scheme gives an empty text and is refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto"));
}

} // namespace horavist
