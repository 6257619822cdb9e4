#include "QtMessageBoxes.h"

#include "ProgramEnd.h"
#include "ServerTrust.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>

namespace horavist {

namespace {
QMessageBox::Icon qtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
// A certificate's fingerprint is compared pair by pair with what the
// administrator read out: it stands on one line, in a fixed-width font. The
// rest of the text stays plain text, whatever characters it holds.
bool setTextWithFingerprints(QMessageBox &box, const QString &text)
{
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    const auto isFingerprint = [](const QString &line) { return trust::normalFingerprint(line).size() == 64; };
    if (std::none_of(lines.begin(), lines.end(), isFingerprint))
        return false;
    // Plain lines as paragraphs of their own, the fingerprint as one that never breaks.
    QString html;
    QStringList absatz;
    const auto absatzEnde = [&] {
        if (!absatz.isEmpty())
            html += QStringLiteral("<p>") + absatz.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
        absatz.clear();
    };
    for (const QString &line : lines) {
        if (isFingerprint(line)) {
            absatzEnde();
            html +=
                QStringLiteral("<p style=\"white-space: pre;\"><tt>%1</tt></p>").arg(line.trimmed().toHtmlEscaped());
        } else if (line.isEmpty()) {
            absatzEnde();
        } else {
            absatz << line.toHtmlEscaped();
        }
    }
    absatzEnde();
    box.setTextFormat(Qt::RichText);
    box.setText(html);
    return true;
}
} // namespace

MessageAnswer QtMessageBoxes::show(const QString &title, const QString &text, MessageIcon icon, MessageButtons buttons)
{
    // Owned by the active window when there is one, so it comes up over it.
    QMessageBox box(qtIcon(icon), title, text, QMessageBox::NoButton, QApplication::activeWindow());
    if (!setTextWithFingerprints(box, text))
        box.setTextFormat(Qt::PlainText);
    const bool question = buttons != MessageButtons::Ok;
    if (question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(buttons == MessageButtons::YesNoDefaultNo ? QMessageBox::No : QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The pointer may still be the hourglass of a run that is going on.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    QApplication::restoreOverrideCursor();
    continueProgramEnd();
    if (question)
        return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    return MessageAnswer::Ok;
}

} // namespace horavist
