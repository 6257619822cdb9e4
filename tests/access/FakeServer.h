#pragma once

#include "ClientFactory.h"

#include <QHash>
#include <QStringList>
#include <functional>

namespace horavist::test {

// A database server in memory, for the logic of the server access: records
// by class and id, a password check, and a script for the M lines.
struct FakeServer
{
    struct Record
    {
        QHash<QString, QString> properties;
    };

    bool reachable = true;
    QStringList unreachableTexts;      // connection texts that do not connect even when reachable
    QHash<QString, Record> records;    // key: class + " " + id
    QHash<QString, QString> passwords; // key: id of TR.ParPersEdv
    std::function<QString(const QString &)> xecute = [](const QString &) { return QString(); };

    // What happened, in order.
    QStringList connects; // the connection texts
    QStringList lines;    // the M lines run
    QStringList opened;   // class + " " + id
    int factoriesCreated = 0;
    int disconnects = 0;
    int closes = 0;
    bool connected = false;

    void addRecord(const QString &cls, const QString &id, QHash<QString, QString> properties)
    {
        records.insert(cls + QLatin1Char(' ') + id, {std::move(properties)});
    }

    ClientFactoryCreator creator();
};

} // namespace horavist::test
