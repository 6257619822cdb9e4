#pragma once

#include <QStringList>

namespace horavist {

// The servers one connect attempt tries, in turn: the configured one first,
// then the further servers Horavist's own settings name in order
// ([Server] Weitere=HOST:PORT, HOST:PORT, ... ; a HOST without port uses the
// configured port), each with the configured namespace. A host name with
// several addresses is tried address by address by the connection itself.
QStringList zuVersuchendeServer(const QString &verbindungstext);

} // namespace horavist
