/*
 * Stands in for the main window's server in tests, answering logins and database calls from values
 * the test sets beforehand. It counts the calls and records command lines and unhandled errors for
 * later checks. Ending the program becomes a thrown ProgramEnded, so control returns to the test.
 */
#include "FakeMainWindowServer.h"

#include "UserInterface.h"

#include <QRegularExpression>

namespace horavist::test {

FakeMainWindowServer::FakeMainWindowServer()
{
    m_state.FirmaNr = QStringLiteral("1");
    m_state.FilialNr = QStringLiteral("0");
    setUser(QStringLiteral("4711"), QStringLiteral("8"), QStringLiteral("DEMO|Demo, Dora"));
}

// Takes effect only at the next successful Anmelden, which copies these values into m_state.
void FakeMainWindowServer::setUser(const QString &personalNr, const QString &gruppe, const QString &anzeige)
{
    m_personalNr = personalNr;
    m_gruppe = gruppe;
    m_anzeige = anzeige;
}

bool FakeMainWindowServer::Anmelden()
{
    ++anmeldungen;
    befehlszeilen << m_state.Befehlszeile;
    // Runs before the result is taken, so the hook can still queue this login's outcome or change
    // its user.
    if (beimAnmelden)
        beimAnmelden();
    const bool ok = anmeldeErgebnisse.isEmpty() ? true : anmeldeErgebnisse.takeFirst();
    m_state.BenutzerAnzeige.clear();
    if (ok) {
        m_state.PersonalNr = m_personalNr;
        m_state.Berechtigungsgruppe = m_gruppe;
        m_state.BenutzerAnzeige = m_anzeige;
    }
    m_state.AnmeldungFehlgeschlagen = !ok;
    return ok;
}

void FakeMainWindowServer::ProgrammBeenden()
{
    throw ProgramEnded{};
}

void FakeMainWindowServer::UnhandledError(const Error &fehler)
{
    shownErrors << QStringLiteral("unhandled: ") + fehler.description();
    throw ProgramEnded{};
}

QString FakeMainWindowServer::DBCall(const QString &Befehl, bool &)
{
    ++aufrufe;
    if (verbindungsfehler) {
        const Error fehler = *verbindungsfehler;
        // Copied and cleared before the throw, so this error strikes one call only, while abbruch
        // stays set and strikes again.
        verbindungsfehler.reset();
        throw fehler;
    }
    if (abbruch)
        throw *abbruch;
    if (beimAufruf)
        beimAufruf();
    // Picks the stamp number from the quoted last subscript: ,"001") gives key 1. A command
    // without such a subscript gets an empty reply.
    static const QRegularExpression nummer(QStringLiteral(",\"(\\d{3})\"\\)"));
    const auto match = nummer.match(Befehl);
    return match.hasMatch() ? stempel.value(match.captured(1).toInt()) : QString();
}

QString FakeMainWindowServer::DBCallAbgelehnt(const QString &, const Error &, bool &Fehler)
{
    ++aufrufe;
    Fehler = true;
    return {};
}

} // namespace horavist::test
