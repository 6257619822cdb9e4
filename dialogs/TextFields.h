#pragma once

#include <QLocale>
#include <QString>

class QLineEdit;

namespace horavist {

// TextMarkieren: the field's whole text selected; the focus stays where it is.
void TextMarkieren(QLineEdit &field);

// Letters turned to capitals by `locale`, every other character unchanged.
// A letter whose capital form is more than one character (ß) stays as it is,
// so that the text keeps its length and still fits its field.
QString upperCaseLetters(const QString &text, const QLocale &locale = QLocale());

// A field into which the user can type at most `limit` characters. A longer
// text set by the program (a stored login name, say) is kept whole: the user
// can shorten it but not make it longer.
void limitTyping(QLineEdit &field, int limit);
void setLimitedText(QLineEdit &field, const QString &text, int limit);

// A field too narrow for its whole text shows the text as its tooltip.
void wholeTextAsTooltip(QLineEdit &field);
// Whether the field shows its text without clipping.
bool textFits(const QLineEdit &field);

// Shows every character of a password field as "*".
void echoAsStars(QLineEdit &field);

} // namespace horavist
