#include "FMPass.h"

#include "DialogButton.h"
#include "DialogIcons.h"
#include "Twips.h"
#include "FieldLabel.h"
#include "HandlerGuard.h"
#include "TextFields.h"
#include "UserInterface.h"
#include "cacheapi.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace horavist {

FMPass::FMPass(QWidget *parent)
    // Only a close box: without CustomizeWindowHint the window manager's defaults would add the others.
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FMPass"));
    setWindowTitle(QStringLiteral("TAVRIM Benutzeranmeldung"));
    setWindowIcon(loginDialogIcon());
    setFont(dialogFont());
    setFixedSize(twips(3975), twips(1410));

    BUSER = new QLineEdit(this);
    BUSER->setObjectName(QStringLiteral("BUSER"));
    BUSER->setGeometry(twipsRect(2280, 120, 1455, 285));
    limitTyping(*BUSER, MaxFieldLength);

    BPASSWORT = new QLineEdit(this);
    BPASSWORT->setObjectName(QStringLiteral("BPASSWORT"));
    BPASSWORT->setGeometry(twipsRect(2280, 525, 1455, 285));
    limitTyping(*BPASSWORT, MaxFieldLength);
    echoAsStars(*BPASSWORT);

    nameByLabel(*BUSER, *makeFieldLabel(this, QStringLiteral("User(VAD Personalcode):"), 120, 165, BUSER->x()));
    nameByLabel(*BPASSWORT, *makeFieldLabel(this, QStringLiteral("Passwort:"), 1320, 540, BPASSWORT->x()));

    // The buttons are reached by mouse, Enter and Esc only: Tab moves between
    // the two fields. A click still takes the focus, so that leaving the name
    // field (and its upper-casing) happens before the click is handled.
    BUServer = dialogButton(this, QStringLiteral("BUServer"), QStringLiteral("Server"), pageGlyph(),
                            twipsRect(120, 480, 1095, 375), Qt::ClickFocus);
    BUSpeich = dialogButton(this, QStringLiteral("BUSpeich"), QStringLiteral("Anmelden"), diskGlyph(),
                            twipsRect(120, 960, 1695, 375), Qt::ClickFocus);
    BUAusst = dialogButton(this, QStringLiteral("BUAusst"), QStringLiteral("Abbruch"), cancelGlyph(),
                           twipsRect(2160, 960, 1695, 375), Qt::ClickFocus);
    BUSpeich->setDefault(true);

    setTabOrder(BPASSWORT, BUSER);
    BUSER->installEventFilter(this);
    BPASSWORT->installEventFilter(this);

    connect(BUServer, &QPushButton::clicked, this, [this] { BUServer_Click(); });
    connect(BUSpeich, &QPushButton::clicked, this, [this] { BUSpeich_Click(); });
    connect(BUAusst, &QPushButton::clicked, this, [this] { BUAusst_Click(); });
}

void FMPass::setUserText(const QString &text)
{
    setLimitedText(*BUSER, text, MaxFieldLength);
}

void FMPass::setPasswordText(const QString &text)
{
    setLimitedText(*BPASSWORT, text, MaxFieldLength);
}

void FMPass::BUServer_Click()
{
    if (m_showServer)
        runGuarded(m_api, [this] { m_showServer(this); });
}

bool FMPass::neueAnmeldung() const
{
    return m_windows && m_windows->mainWindowVisible();
}

void FMPass::BUSpeich_Click()
{
    runGuarded(m_api, [this] {
        // Enter in the name field leaves no field: the name is upper-cased here as well.
        BUSER_LostFocus();
        m_api->Sichern();
        // A new login from the main window's menu: the next access connects
        // with the new data, and the title follows the new user (also after
        // a refusal, when it ends with "Benutzer: ").
        if (neueAnmeldung()) {
            m_api->VerbindungTrennen();
            const bool identifiziert = m_api->Anmelden();
            emit titelAktualisieren(identifiziert);
        }
        if (m_windows)
            m_windows->processEvents();
        hide();
    });
}

void FMPass::BUAusst_Click()
{
    runGuarded(m_api, [this] { m_api->BUAusst_Click(); });
}

void FMPass::Form_Activate()
{
    focusPassword();
}

void FMPass::focusPassword()
{
    // Fails quietly while the field cannot take the focus yet.
    BPASSWORT->setFocus(Qt::OtherFocusReason);
}

void FMPass::BUSER_LostFocus()
{
    const QString upper = upperCaseLetters(BUSER->text());
    if (upper != BUSER->text())
        setUserText(upper);
}

bool FMPass::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        const bool handled = QDialog::event(event);
        Form_Activate();
        return handled;
    }
    return QDialog::event(event);
}

bool FMPass::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == BPASSWORT)
            TextMarkieren(*BPASSWORT);
        else if (watched == BUSER)
            TextMarkieren(*BUSER);
    } else if (event->type() == QEvent::FocusOut && watched == BUSER) {
        // A context menu opening on the field is no leaving.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            BUSER_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

void FMPass::focusInEvent(QFocusEvent *event)
{
    QDialog::focusInEvent(event);
    focusPassword();
}

void FMPass::keyPressEvent(QKeyEvent *event)
{
    // At start-up Esc presses "Abbruch" (which ends the program). A new login
    // from the menu is only given up: the dialog closes as by its close box,
    // and the session goes on as it was.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (neueAnmeldung())
            reject();
        else
            BUAusst->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace horavist
