/*
 * Wires a CacheApi to a scripted clock, windows, dialogs and message boxes and to a fake server,
 * so that a test prepares records and login data, runs the api and then reads what these objects
 * recorded. The api works on the fixture's own members, so a test may change them between calls.
 * The settings and the key folder lie beneath one temporary folder.
 */
#pragma once

#include "FakeServer.h"
#include "ScriptedClock.h"
#include "ScriptedLoginDialogs.h"
#include "ScriptedMessageBoxes.h"
#include "ScriptedWindowSystem.h"
#include "ServerTrust.h"
#include "cacheapi.h"

#include <QSettings>
#include <QTemporaryDir>

namespace horavist::test {

// A CacheApi on scripted windows, a fake server and a fresh settings folder.
struct ApiFixture
{
    explicit ApiFixture(QString commandLine = {}, ClientFactoryCreator creator = {},
                        std::shared_ptr<TrustDecisions> trust = {})
        : windows(&clock)
        , dialogs(&clock)
    {
        // Must come before the first QSettings of a test, because Qt applies a new path only to
        // objects created afterwards.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + QStringLiteral("/config"));
        CacheApi::Dependencies deps;
        deps.createFactory = creator ? std::move(creator) : server.creator();
        deps.messages = &messages;
        deps.windows = &windows;
        deps.dialogs = &dialogs;
        deps.clock = &clock;
        deps.programCommandLine = std::move(commandLine);
        deps.keyFolder = keyFolder();
        deps.trust = std::move(trust);
        api = std::make_unique<CacheApi>(std::move(deps));
    }

    QString keyFolder() const { return dir.path() + QStringLiteral("/data/Horavist"); }

    QSettings loginStore() const
    {
        // QSettings can be neither copied nor moved; returning the temporary directly constructs
        // it in the caller's variable.
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cache Login"),
                         QStringLiteral("Cache Login"));
    }

    void storeLogin(const QString &name, const QString &storedPassword)
    {
        // The password is written unchanged, so a test that needs the protected form runs it
        // through PasswordStore first.
        QSettings store = loginStore();
        store.setValue("Login/Name", name);
        store.setValue("Login/Passwort", storedPassword);
        store.sync();
    }

    // The demo company's user: right password "geheim", department 10, base record.
    void addUser(const QString &login, const QString &password, const QString &aktiv = QStringLiteral("J"),
                 bool withDepartment = true, bool withBase = true)
    {
        // ABTNR and PNR lead to the two records below, 1||10 and 1||4711; leaving one out makes a
        // later step fail although the password is right.
        server.addRecord(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||") + login,
                         {{"AKTIV", aktiv},
                          {"PNAME", "Erika Muster"},
                          {"PNR", "4711"},
                          {"ABTNR", "10"},
                          {"DW", "230"},
                          {"BERGRP", "8"}});
        server.passwords.insert(QStringLiteral("1||") + login, password);
        if (withDepartment)
            server.addRecord(QStringLiteral("TR.ParPersAbt"), QStringLiteral("1||10"), {{"abtbez", "Kasse"}});
        if (withBase)
            server.addRecord(QStringLiteral("TR.PersBasis"), QStringLiteral("1||4711"),
                             {{"Fax", "0711 1"}, {"EMail", "erika@example.org"}});
    }

    QTemporaryDir dir;
    ScriptedClock clock;
    ScriptedMessageBoxes messages;
    ScriptedWindowSystem windows;
    ScriptedLoginDialogs dialogs;
    FakeServer server;
    // Declared last and so destroyed first, while the objects it uses still exist.
    std::unique_ptr<CacheApi> api;
};

} // namespace horavist::test
