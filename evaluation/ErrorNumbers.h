#pragma once

#include <QtGlobal>

namespace horavist {

// Numbers of the errors the program raises itself, all in this one table.
// The low ones keep the meaning the platform's runtime gave them, so a report
// reads familiar; the server's own numbers are in protocol/PROTOCOL.md.
namespace Fehlernummer {
constexpr qint64 UngültigesArgument = 5; // a value a command line cannot take
constexpr qint64 Überlauf = 6;           // a 16-bit figure ran out of range
constexpr qint64 DivisionDurchNull = 11;
constexpr qint64 TypenUnverträglich = 13; // a text that is not the number or date it should be
constexpr qint64 InternerFehler = 51;     // a failure of the program itself that no step caught
constexpr qint64 KeinSchlüssel = 70;      // the remembered password's key cannot be made or read
// Failures of the client factory's link to the server.
constexpr qint64 NichtVerbunden = 1101;
constexpr qint64 VerbindungVerloren = 1102;
constexpr qint64 KeineAntwort = 1103;    // no reply within the request time
constexpr qint64 Protokollfehler = 1104; // a reply that cannot be understood
constexpr qint64 AntwortZuGroß = 1105;   // a reply larger than the client takes
} // namespace Fehlernummer

} // namespace horavist
