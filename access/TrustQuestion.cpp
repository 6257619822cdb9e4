/*
 * Decides whether a server certificate is accepted, by asking or warning the user and remembering
 * refusals in m_answered. Both decisions look up the same key of server and fingerprint, so a
 * certificate refused at first sight is also refused without a message when it comes up as a
 * changed one. askAgain empties the set, and the messages can appear again.
 */
#include "TrustQuestion.h"

#include "ServerTexts.h"

namespace horavist {

namespace {

QString serverName(const ServerCertificate &c)
{
    return QStringLiteral("%1:%2").arg(c.host).arg(c.port);
}

// The fingerprint is part of the key, so another certificate on the same host and port counts as
// new and is shown.
QString seen(const ServerCertificate &c)
{
    return serverName(c) + u' ' + trust::normalFingerprint(c.fingerprint);
}

} // namespace

QString TrustQuestion::firstSeenText(const ServerCertificate &c)
{
    using texts::CrLf;
    return QStringLiteral("Der Server %1 ist noch nicht als vertrauenswürdig bekannt.").arg(serverName(c)) + CrLf + CrLf
        + QStringLiteral("Fingerabdruck (SHA-256) seines Zertifikats:") + CrLf + c.fingerprint + CrLf + CrLf
        + QStringLiteral("Vergleichen Sie ihn mit dem Fingerabdruck, den Ihr Administrator mit "
                         "\"tavrimd fingerprint\" ausgibt.")
        + CrLf + QStringLiteral("Stimmen beide überein und soll diesem Server künftig vertraut werden?");
}

QString TrustQuestion::changedText(const ServerCertificate &c, const QString &pinnedFingerprint)
{
    using texts::CrLf;
    return QStringLiteral("Das Zertifikat des Servers %1 hat sich geändert!").arg(serverName(c)) + CrLf + CrLf
        + QStringLiteral("Gespeicherter Fingerabdruck:") + CrLf + pinnedFingerprint + CrLf
        + QStringLiteral("Fingerabdruck des Servers jetzt:") + CrLf + c.fingerprint + CrLf + CrLf
        + QStringLiteral("Die Verbindung wird abgelehnt. Ist das neue Zertifikat echt, muss der alte Eintrag unter "
                         "[Serverzertifikate] in den Einstellungen von Horavist (Horavist.ini) entfernt werden.");
}

bool TrustQuestion::trustFirstSeen(const ServerCertificate &c)
{
    if (m_answered.contains(seen(c)))
        return false;
    const MessageAnswer a =
        m_messages.show(texts::TitelAnmeldung, firstSeenText(c), MessageIcon::Warning, MessageButtons::YesNoDefaultNo);
    if (a == MessageAnswer::Yes)
        return true;
    // Only a refusal is entered; after a "Ja" the same certificate would be asked about again if
    // it came back here.
    m_answered.insert(seen(c));
    return false;
}

bool TrustQuestion::trustChanged(const ServerCertificate &c, const QString &pinnedFingerprint)
{
    // The key is entered before the box opens, so a call arriving while it is shown is refused
    // without a second box.
    if (!m_answered.contains(seen(c))) {
        m_answered.insert(seen(c));
        m_messages.show(texts::TitelAnmeldung, changedText(c, pinnedFingerprint), MessageIcon::Critical);
    }
    return false;
}

} // namespace horavist
