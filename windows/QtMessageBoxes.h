#pragma once

#include "UserInterface.h"

class QWidget;

namespace horavist {

// Message boxes as QMessageBox with the standard buttons (German once Qt's
// translations are loaded).
class QtMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                       MessageButtons buttons = MessageButtons::Ok) override;
};

} // namespace horavist
