#pragma once

#include <QFont>
#include <QIcon>

namespace horavist {

// The icons of the program, from the resources under :/icons (linked into
// every program that links horavist_dialogs; no initialisation call needed).
// Each comes as SVG with PNG renderings at 16, 32 and 48 pixels.
QIcon programIcon();      // :/icons/horavist.svg, main window and tray
QIcon loginDialogIcon();  // FMPass
QIcon serverDialogIcon(); // FMServer
QIcon diskGlyph();        // floppy disk: "Anmelden", "Zurück"
QIcon pageGlyph();        // blank document page: "Server", "Ändern"
QIcon cancelGlyph();      // red circle with a white cross: "Abbruch"

// The font of the dialogs' controls: the desktop's sans font at 8.25 pt.
QFont dialogFont();

} // namespace horavist
