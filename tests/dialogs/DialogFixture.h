#pragma once

#include "FMPass.h"
#include "FMServer.h"
#include "QtLoginDialogs.h"
#include "ScriptedClock.h"
#include "ScriptedMessageBoxes.h"
#include "ScriptedWindowSystem.h"
#include "cacheapi.h"

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace horavist::test {

// The real dialogs wired to a real CacheApi, with scripted message boxes and
// window system and the settings in a fresh folder. Without a creator the
// server is never reached (a test that connects passes one).
struct DialogFixture
{
    explicit DialogFixture(ClientFactoryCreator creator = {}, QString commandLine = {})
        : windows(&clock)
        , dialogs(messages, windows)
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + QStringLiteral("/config"));
        CacheApi::Dependencies deps;
        deps.createFactory = creator ? std::move(creator) : [] { return std::unique_ptr<ClientFactory>(); };
        deps.messages = &messages;
        deps.windows = &windows;
        deps.dialogs = &dialogs;
        deps.clock = &clock;
        deps.programCommandLine = std::move(commandLine);
        deps.keyFolder = dir.path() + QStringLiteral("/data/Horavist");
        deps.pauseHundredths = 1;
        api = std::make_unique<CacheApi>(std::move(deps));
        dialogs.setCacheApi(api.get());
    }

    // The section "Login" of the store, as it is on disk now.
    static std::unique_ptr<QSettings> loginStore()
    {
        auto store = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                 QStringLiteral("Cache Login"), QStringLiteral("Cache Login"));
        store->beginGroup(QStringLiteral("Login"));
        return store;
    }

    FMPass &pass() { return dialogs.fmPass(); }
    FMServer &server() { return dialogs.fmServer(); }

    QTemporaryDir dir;
    ScriptedClock clock;
    ScriptedMessageBoxes messages;
    ScriptedWindowSystem windows;
    QtLoginDialogs dialogs;
    std::unique_ptr<CacheApi> api;
};

} // namespace horavist::test
