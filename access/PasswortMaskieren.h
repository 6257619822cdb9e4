#pragma once

#include <QString>

namespace horavist {

// The scramble constant older TAVRIM programs stored passwords with, unless
// the program settings name another one.
constexpr unsigned char StandardMaskierung = 0x55;

// The symmetric scramble of the old password form: every character's code in
// the single-byte ANSI code page (Windows-1252) is combined with `konstante`
// by exclusive or. Applying it twice gives the text back. A character the
// code page cannot hold counts as "?", as on the systems that wrote the form.
QString PasswortMaskieren(const QString &text, unsigned char konstante = StandardMaskierung);

} // namespace horavist
