#pragma once

#include "ServerTrust.h"

#include <QTextStream>

namespace horavist::report {

// horavist-report asks nobody: a server it does not trust yet is trusted only
// when --trust names its fingerprint (which pins it); otherwise the report
// says why and how, and ends with exit code 3.
class ReportTrust final : public TrustDecisions
{
public:
    ReportTrust(QTextStream &err, QString trustedFingerprint) : m_err(err), m_trusted(std::move(trustedFingerprint)) {}

    bool trustFirstSeen(const ServerCertificate &certificate) override;
    bool trustChanged(const ServerCertificate &certificate, const QString &pinnedFingerprint) override;

private:
    [[noreturn]] void refuse(const QString &text);

    QTextStream &m_err;
    QString m_trusted;
};

} // namespace horavist::report
