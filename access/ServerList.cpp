#include "ServerList.h"

#include <QRegularExpression>
#include <QSettings>

namespace horavist {

QStringList zuVersuchendeServer(const QString &verbindungstext)
{
    QStringList texts{verbindungstext};
    static const QRegularExpression form(QStringLiteral("^cn_iptcp:(.*)\\[(\\d+)\\]:(.*)$"));
    const auto m = form.match(verbindungstext);
    if (!m.hasMatch())
        return texts;
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"), QStringLiteral("Horavist"));
    const QStringList further = store.value(QStringLiteral("Server/Weitere")).toStringList();
    // HOST:PORT, [IPV6]:PORT, HOST or [IPV6]
    static const QRegularExpression entry(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^\\s:\\[\\]]+)(?::(\\d{1,5}))?$"));
    for (const QString &item : further) {
        const auto e = entry.match(item.trimmed());
        if (!e.hasMatch())
            continue; // not an address: skipped, as an unreachable one would be
        QString host = e.captured(1);
        if (host.startsWith(u'['))
            host = host.mid(1, host.size() - 2);
        const QString port = e.captured(2).isEmpty() ? m.captured(2) : e.captured(2);
        const QString text = QStringLiteral("cn_iptcp:%1[%2]:%3").arg(host, port, m.captured(3));
        if (!texts.contains(text))
            texts.append(text);
    }
    return texts;
}

} // namespace horavist
