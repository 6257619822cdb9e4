#pragma once

namespace horavist {

class FMStart;
class QtLoginDialogs;

// What the environment asks for once start-up is done (for tests and
// screenshots, not for users; --help does not list them):
//  HORAVIST_STARTBERICHT=1  print the tray tooltip and today's row to stdout, then end
//                           (used by the end-to-end test);
//  HORAVIST_MESSLAUF=TAGE   run "Start" over the last TAGE days, print its time, then end;
//  HORAVIST_MESSTICKS=N     run N refresh ticks, print their CPU time each, then end
//                           (both for scripts/bench);
//  HORAVIST_FENSTER=NAME    open one more window for a screenshot: login, server,
//                           about, verlauf, tooltip, export (the export's file dialog)
//                           or diagramm;
//  HORAVIST_VON=D.M.YYYY HORAVIST_BIS=D.M.YYYY  a run over that range first;
//  HORAVIST_PDF=FILE        the list saved as a PDF there.
void runStartupHooks(FMStart &window, QtLoginDialogs &dialogs);

} // namespace horavist
