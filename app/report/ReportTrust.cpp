/*
 * Answers both certificate questions without a dialog. A fingerprint that matches m_trusted gives
 * true; anything else goes to refuse(), which prints the explanation and throws, so neither
 * question returns false.
 */
#include "ReportTrust.h"

#include "HeadlessUi.h"
#include "ReportRun.h"

namespace horavist::report {

namespace {

const QString Titel = QStringLiteral("Anmeldung an Caché");

QString serverName(const ServerCertificate &c)
{
    return QStringLiteral("%1:%2").arg(c.host).arg(c.port);
}

QString howToTrust(const ServerCertificate &c)
{
    return QStringLiteral("Stimmt er mit dem Fingerabdruck überein, den der Administrator mit \"tavrimd fingerprint\" "
                          "ausgibt, so vertrauen Sie dem Server mit:\n  horavist-report --trust %1 ...")
        .arg(c.fingerprint);
}

} // namespace

bool ReportTrust::trustFirstSeen(const ServerCertificate &c)
{
    if (trust::sameFingerprint(m_trusted, c.fingerprint))
        return true;
    // No return follows, because refuse() is [[noreturn]] and leaves by its exception. Both texts
    // go into one arg() call, so a percent sign in the first is not taken as a placeholder for the
    // second.
    refuse(
        QStringLiteral("Dem Server %1 wird noch nicht vertraut.\nFingerabdruck (SHA-256) seines Zertifikats:\n  %2\n")
            .arg(serverName(c), c.fingerprint)
        + howToTrust(c));
}

bool ReportTrust::trustChanged(const ServerCertificate &c, const QString &pinnedFingerprint)
{
    // Only the new fingerprint named on the command line replaces the pin.
    if (trust::sameFingerprint(m_trusted, c.fingerprint))
        return true;
    refuse(QStringLiteral("Das Zertifikat des Servers %1 hat sich geändert! Die Verbindung wird abgelehnt.\n"
                          "Gespeicherter Fingerabdruck:\n  %2\nFingerabdruck des Servers jetzt:\n  %3\n")
               .arg(serverName(c), pinnedFingerprint, c.fingerprint)
           + howToTrust(c));
}

void ReportTrust::refuse(const QString &text)
{
    m_err << StderrMessages::plain(Titel, text) << '\n';
    // Flushed before the throw, so the explanation is out before the stack unwinds.
    m_err.flush();
    throw ReportEnded{NichtErreichbar};
}

} // namespace horavist::report
