#pragma once

#include "UserInterface.h"

#include <QList>
#include <functional>

namespace horavist::test {

// Message boxes that record what was shown and answer from a script
// (OK for OK boxes; Yes/No boxes take the next queued answer, else No).
class ScriptedMessageBoxes final : public MessageBoxes
{
public:
    struct Shown
    {
        QString title;
        QString text;
        MessageIcon icon;
        MessageButtons buttons;
    };

    MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                       MessageButtons buttons = MessageButtons::Ok) override;

    QList<Shown> shown;
    QList<MessageAnswer> answers;
    // Runs while a box is "open" (a timer tick arriving meanwhile, say).
    std::function<void(const Shown &)> whileOpen;
};

} // namespace horavist::test
