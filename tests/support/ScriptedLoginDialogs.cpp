/*
 * Counts shows and hides and lets the test's script act as the user, with the dialog marked
 * visible meanwhile.
 */
#include "ScriptedLoginDialogs.h"

namespace horavist::test {

void ScriptedLoginDialogs::showLoginDialogModal()
{
    ++loginShownCount;
    loginVisible = true;
    if (onLoginDialog)
        onLoginDialog();
    loginVisible = false;
}

void ScriptedLoginDialogs::hideLoginDialog()
{
    ++loginHideCount;
    loginVisible = false;
}

void ScriptedLoginDialogs::showServerDialogModal()
{
    ++serverShownCount;
    serverVisible = true;
    if (onServerDialog)
        onServerDialog();
    // Reset even if the script never hid the dialog, as a returned modal show means closed.
    serverVisible = false;
}

void ScriptedLoginDialogs::hideServerDialog()
{
    ++serverHideCount;
    serverVisible = false;
}

} // namespace horavist::test
