#pragma once

#include "ServerTrust.h"
#include "UserInterface.h"

#include <QSet>

namespace horavist {

// The desktop program's trust decisions, through its message boxes: a server
// seen for the first time is shown with its fingerprint and pinned on "Ja";
// a pinned server with another certificate is refused with a warning. Each
// is asked or told once, not at every connection attempt, until the user has
// been to the connection settings (askAgain).
class TrustQuestion final : public TrustDecisions
{
public:
    explicit TrustQuestion(MessageBoxes &messages) : m_messages(messages) {}

    bool trustFirstSeen(const ServerCertificate &certificate) override;
    bool trustChanged(const ServerCertificate &certificate, const QString &pinnedFingerprint) override;
    void askAgain() override { m_answered.clear(); }

    static QString firstSeenText(const ServerCertificate &certificate);
    static QString changedText(const ServerCertificate &certificate, const QString &pinnedFingerprint);

private:
    MessageBoxes &m_messages;
    QSet<QString> m_answered; // server and fingerprint already refused in this run
};

} // namespace horavist
