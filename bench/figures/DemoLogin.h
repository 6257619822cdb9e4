#pragma once

#include "TcpClientFactory.h"

#include <QString>
#include <chrono>

namespace horavist::bench {

// Connects and identifies as the demo user DEMO of company 1 in one go, as the
// program does at start-up. The server keeps only a few connections from one
// address identifying at once and refuses more as busy; such a refusal is
// tried again after a short, growing pause (as the program's own attempts
// would), for at most `patience`. False when it never got through.
// login: another user of company 1 with the demo user's password.
bool connectAndIdentify(TcpClientFactory &factory, const QString &connectionText, const QString &password,
                        std::chrono::milliseconds patience = std::chrono::seconds(60),
                        const QString &login = QStringLiteral("DEMO"));

} // namespace horavist::bench
