#pragma once

// The calls the server access will make next at a connect and an
// identification, announced to the client factory (ClientFactory::expect) so
// that it can send them without waiting for each reply. They must be
// exactly the calls Verbinden and Anmelden make, in their order.

#include "AccessState.h"
#include "ClientFactory.h"

namespace horavist {

// The context step after a connect: TR.Windows, the context command, D ^%XTT.
// Empty when the context command cannot be built (it is then not sent).
QList<ExpectedCall> erwarteterKontextschritt(const AccessState &s);
// Anmelden from opening the personnel record to the context command; then
// the lines of the run after it, the stand-in `platzhalter` in them replaced
// by the personnel number the record gives.
QList<ExpectedCall> erwarteteAnmeldung(const AccessState &s, const QStringList &folgezeilen = {},
                                       const QString &platzhalter = {});
// more after calls, its indices moved on.
void anhängen(QList<ExpectedCall> &calls, const QList<ExpectedCall> &more);

} // namespace horavist
