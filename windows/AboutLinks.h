#pragma once

#include <QString>
#include <QUrl>

namespace horavist {

// The About window's two links, kept as settings (application "Horavist",
// section "Info") so that a company can put its own contact there.
struct AboutLinks
{
    QString kontaktText;
    QUrl kontaktZiel;
    QString webText;
    QUrl webZiel;

    static AboutLinks load();
};

// Only web and mail links are opened; anything else a setting holds is ignored.
bool isOpenableLink(const QUrl &url);

} // namespace horavist
