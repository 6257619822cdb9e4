#include "ServerTrust.h"

#include <QHash>
#include <QMutex>
#include <QSettings>

namespace horavist::trust {

namespace {

const QString Program = QStringLiteral("Horavist");
const QString PinGroup = QStringLiteral("Serverzertifikate");

QSettings programSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, Program, Program);
}

QString key(const QString &host, quint16 port)
{
    return host.toLower() + u' ' + QString::number(port);
}

QMutex processPinsMutex;
QHash<QString, QString> &processPins()
{
    static QHash<QString, QString> pins;
    return pins;
}

struct Pin
{
    QString server;
    int port = 0;
    QString fingerprint;
};

QList<Pin> readPins(QSettings &store)
{
    QList<Pin> pins;
    const int n = store.beginReadArray(PinGroup);
    for (int i = 0; i < n; ++i) {
        store.setArrayIndex(i);
        pins.append(
            {store.value("Server").toString(), store.value("Port").toInt(), store.value("Fingerabdruck").toString()});
    }
    store.endArray();
    return pins;
}

} // namespace

QString normalFingerprint(const QString &fingerprint)
{
    QString out;
    for (const QChar c : fingerprint)
        if ((c >= u'0' && c <= u'9') || (c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            out += c.toUpper();
        else if (c != u':' && !c.isSpace())
            return {}; // not a fingerprint at all
    return out;
}

bool sameFingerprint(const QString &a, const QString &b)
{
    const QString na = normalFingerprint(a);
    return !na.isEmpty() && na == normalFingerprint(b);
}

QString caFile()
{
    return programSettings().value("TLS/CADatei").toString();
}

std::optional<QString> pinned(const QString &host, quint16 port)
{
    {
        QMutexLocker lock(&processPinsMutex);
        if (const auto it = processPins().constFind(key(host, port)); it != processPins().constEnd())
            return *it;
    }
    QSettings store = programSettings();
    for (const Pin &p : readPins(store))
        if (p.server.compare(host, Qt::CaseInsensitive) == 0 && p.port == port)
            return p.fingerprint;
    return std::nullopt;
}

static bool pinInStore(QSettings &store, const QString &host, quint16 port, const QString &fingerprint)
{
    QList<Pin> pins = readPins(store);
    bool replaced = false;
    for (Pin &p : pins)
        if (p.server.compare(host, Qt::CaseInsensitive) == 0 && p.port == port) {
            p.fingerprint = fingerprint;
            replaced = true;
        }
    if (!replaced)
        pins.append({host, port, fingerprint});
    store.remove(PinGroup);
    store.beginWriteArray(PinGroup, int(pins.size()));
    for (int i = 0; i < pins.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue("Server", pins[i].server);
        store.setValue("Port", pins[i].port);
        store.setValue("Fingerabdruck", pins[i].fingerprint);
    }
    store.endArray();
    store.sync();
    return store.status() == QSettings::NoError;
}

bool pin(const QString &host, quint16 port, const QString &fingerprint)
{
    QSettings store = programSettings();
    return pinInStore(store, host, port, fingerprint);
}

bool pinIn(const QString &settingsFile, const QString &host, quint16 port, const QString &fingerprint)
{
    QSettings store(settingsFile, QSettings::IniFormat);
    return pinInStore(store, host, port, fingerprint);
}

void pinForThisProcess(const QString &host, quint16 port, const QString &fingerprint)
{
    QMutexLocker lock(&processPinsMutex);
    processPins().insert(key(host, port), fingerprint);
}

} // namespace horavist::trust
