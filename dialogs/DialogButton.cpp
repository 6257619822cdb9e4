/*
 * Builds one configured push button, owned by its parent; callers connect its signals.
 */
#include "DialogButton.h"

namespace horavist {

QPushButton *dialogButton(QWidget *parent, const QString &name, const QString &caption, const QIcon &glyph,
                          const QRect &geometry, Qt::FocusPolicy focus)
{
    auto *button = new QPushButton(glyph, caption, parent);
    button->setObjectName(name);
    button->setIconSize(QSize(16, 16));
    button->setGeometry(geometry);
    button->setFocusPolicy(focus);
    // QPushButton turns this on by itself under a QDialog parent.
    button->setAutoDefault(false);
    return button;
}

} // namespace horavist
