/*
 * Records each message before the script runs, so whileOpen already finds it in the list.
 */
#include "ScriptedMessageBoxes.h"

namespace horavist::test {

MessageAnswer ScriptedMessageBoxes::show(const QString &title, const QString &text, MessageIcon icon,
                                         MessageButtons buttons)
{
    shown.append({title, text, icon, buttons});
    if (whileOpen)
        whileOpen(shown.last());
    if (buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    // Queued answers are used up in order, by Yes/No boxes alone.
    return answers.isEmpty() ? MessageAnswer::No : answers.takeFirst();
}

} // namespace horavist::test
