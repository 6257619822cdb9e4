#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace horavist {

// A label before an input field, at its place in twips and sized to its text.
// Where the desktop's font is wider than the one the layout was drawn for,
// the label moves left so that its text ends just before the field instead
// of running under it.
QLabel *makeFieldLabel(QWidget *parent, const QString &text, int leftTwips, int topTwips, int fieldLeftPx);

// The field is known by its label: a screen reader names it by the label's
// text, and the label's mnemonic (if any) leads to it.
void nameByLabel(QWidget &field, QLabel &label);

} // namespace horavist
