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
// The server's refusals that depend only on who asks and what kind of line
// it is: every further line of the same run would get them again.
constexpr qint64 NichtAngemeldet = 1015; // the connection has not identified
constexpr qint64 NichtErlaubt = 1016;    // a person or company the user may not evaluate
constexpr qint64 ZeileAbgelehnt = 1017;  // a line the server does not run for this user
} // namespace Fehlernummer

// Whether every further line of an evaluation run would fail with this error
// as well, so that the run stops at the first instead of repeating it.
constexpr bool wiederholtSichInJederZeile(qint64 nummer)
{
    return nummer == Fehlernummer::NichtAngemeldet || nummer == Fehlernummer::NichtErlaubt
        || nummer == Fehlernummer::ZeileAbgelehnt;
}

} // namespace horavist
