#pragma once

#include <QtGlobal>

namespace horavist {

// Numbers of the errors the program raises itself. The low ones keep the
// meaning the platform's runtime gave them, so a report reads familiar.
namespace Fehlernummer {
constexpr qint64 UngültigesArgument = 5;   // a value a command line cannot take
constexpr qint64 Überlauf = 6;             // a 16-bit figure ran out of range
constexpr qint64 DivisionDurchNull = 11;
constexpr qint64 TypenUnverträglich = 13;  // a text that is not the number or date it should be
} // namespace Fehlernummer

} // namespace horavist
