#pragma once

#include "MainWindowServer.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>

namespace horavist::test {

// The server side of the main window, scripted: stamp replies by stamp
// number (1..10), identification results in turn, and a record of calls.
class FakeMainWindowServer final : public MainWindowServer, public ServerCommands
{
public:
    FakeMainWindowServer();

    AccessState &state() override { return m_state; }
    ServerCommands &commands() override { return *this; }
    bool Anmelden() override;
    void VerbindungTrennen() override { ++trennen; }
    [[noreturn]] void ProgrammBeenden() override;
    void ShowError(const Error &fehler) override { shownErrors << fehler.description(); }
    void CacheFehler(const Error &fehler, const QString &Vorgang) override
    {
        shownErrors << Vorgang + QStringLiteral(": ") + fehler.description();
    }
    [[noreturn]] void UnhandledError(const Error &fehler) override;

    QString DBCall(const QString &Befehl, bool &Fehler) override;
    QString DBCallAbgelehnt(const QString &Befehl, const Error &fehler, bool &Fehler) override;
    QString FirmaNr() const override { return m_state.FirmaNr; }

    // The identified user's data, filled in by a successful Anmelden.
    void setUser(const QString &personalNr, const QString &gruppe, const QString &anzeige);

    QHash<int, QString> stempel;            // reply per stamp number
    QList<bool> anmeldeErgebnisse;          // results of Anmelden in turn; then true
    std::optional<Error> verbindungsfehler; // thrown by the next DBCall, once
    std::optional<Laufabbruch> abbruch;     // thrown by every DBCall while set
    std::function<void()> beimAufruf;       // runs inside every DBCall
    std::function<void()> beimAnmelden;     // runs inside every Anmelden, before its result

    int anmeldungen = 0;
    int trennen = 0;
    int aufrufe = 0;
    QStringList befehlszeilen; // Befehlszeile as each Anmelden saw it
    QStringList shownErrors;

private:
    AccessState m_state;
    QString m_personalNr, m_gruppe, m_anzeige;
};

} // namespace horavist::test
