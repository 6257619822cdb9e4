#pragma once

namespace horavist {

class FMStart;
class QtLoginDialogs;

// Start in the notification area: HORAVIST_MINIMIERT=1 (for the autostart entry).
bool startMinimizedRequested();

// What the environment asks for once start-up is done:
//  HORAVIST_STARTBERICHT=1  print the tray tooltip and today's row to stdout, then end
//                           (used by the end-to-end test);
//  HORAVIST_MESSLAUF=TAGE   run "Start" over the last TAGE days, print its time, then end;
//  HORAVIST_MESSTICKS=N     run N refresh ticks, print their CPU time each, then end
//                           (both for scripts/bench);
//  HORAVIST_FENSTER=NAME    open one more window for a screenshot: login, server,
//                           about, verlauf or tooltip.
void runStartupHooks(FMStart &window, QtLoginDialogs &dialogs);

} // namespace horavist
