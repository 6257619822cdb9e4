#pragma once

#include <QIcon>
#include <QPushButton>
#include <QRect>

namespace horavist {

// A push button of the dialogs: glyph of 16 px beside its caption, placed in
// pixels, never the default by having the focus (Enter presses the dialog's
// own default button). focus: how the button takes the focus; the login
// dialog's buttons take it by a click only, so that Tab stays between its
// two fields.
QPushButton *dialogButton(QWidget *parent, const QString &name, const QString &caption, const QIcon &glyph,
                          const QRect &geometry, Qt::FocusPolicy focus = Qt::StrongFocus);

} // namespace horavist
