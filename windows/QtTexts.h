#pragma once

class QTranslator;

namespace horavist {

// Loads Qt's own German texts (standard buttons read "Ja", "Nein", "OK",
// "Abbrechen") into `translator` and installs it; false when the translation
// file is not there (Debian package qt6-translations-l10n).
bool installGermanQtTexts(QTranslator &translator);

} // namespace horavist
