/*
 * Registers the resources through a global function, because Q_INIT_RESOURCE cannot be used inside
 * a namespace.
 */
#include "Resources.h"

#include <QtGlobal>

static void registerWindowsResources()
{
    Q_INIT_RESOURCE(windows);
}

namespace horavist {

void initWindowsResources()
{
    registerWindowsResources();
}

} // namespace horavist
