#pragma once

// One main window with everything it talks to scripted, for the tests of
// FMStart.

#include "FMStart.h"

#include "FakeMainWindowServer.h"
#include "Registry.h"
#include "ScriptedClock.h"
#include "ScriptedMessageBoxes.h"

#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace horavist::test {

class CountingBeep final : public Beep
{
public:
    void play() override { ++count; }
    int count = 0;
};

// One main window with everything it talks to scripted.
struct Fixture
{
    explicit Fixture(bool tray = false) : trayDa(tray)
    {
        server.stempel = {{1, "07:58"}, {2, "12:00"}, {10, "04:00"}};
        FMStart::Dependencies deps;
        deps.server = &server;
        deps.clock = &clock;
        deps.beep = &beep;
        deps.messages = &messages;
        deps.registry = &registry;
        deps.programCommandLine = QStringLiteral("1 0 DEMO geheim 127.0.0.1 1972 TAVRIM");
        deps.trayAvailable = [this] { return trayDa; };
        deps.saveFileName = [this](QWidget *, const QString &, const QString &, const QString &) { return saveAs; };
        window = std::make_unique<FMStart>(std::move(deps));
    }

    QLineEdit *field(const char *name) { return window->findChild<QLineEdit *>(QString::fromLatin1(name)); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }

    bool trayDa;    // whether a tray host is there, asked at every use
    QString saveAs; // the file "chosen" in the save dialog
    FakeMainWindowServer server;
    ScriptedClock clock{QDate(2026, 12, 18), QTime(17, 0)};
    CountingBeep beep;
    ScriptedMessageBoxes messages;
    NoRegistry registry;
    std::unique_ptr<FMStart> window;
};

} // namespace horavist::test
