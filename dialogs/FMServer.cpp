#include "FMServer.h"

#include "DialogButton.h"
#include "DialogIcons.h"
#include "Twips.h"
#include "FieldLabel.h"
#include "HandlerGuard.h"
#include "TextFields.h"
#include "LoginSettings.h"
#include "UserInterface.h"
#include "cacheapi.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace horavist {

namespace {

const QString Titel = QStringLiteral("Anmeldung an Caché");

QLineEdit *makeField(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(geometry);
    field->setEnabled(false);
    // Button-face background whether locked or open for editing.
    QPalette palette = field->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
    field->setPalette(palette);
    return field;
}

} // namespace

FMServer::FMServer(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FMServer"));
    setWindowTitle(QStringLiteral("TAVRIM Server"));
    setWindowIcon(serverDialogIcon());
    setFont(dialogFont());
    // Sizable; the controls keep their places.
    resize(twips(6600), twips(1815));

    // Wide enough for a long host name or an IPv6 address and a five-digit
    // port; the labels keep their distance from the border.
    // Enter always presses "Zurück", also with the focus on "Ändern".
    BUEdit = dialogButton(this, QStringLiteral("BUEdit"), QStringLiteral("Ändern"), pageGlyph(),
                          twipsRect(120, 1320, 1695, 375));
    BUEdit->setCheckable(true);
    BSERVERIP = makeField(this, "BSERVERIP", StandardServerAdresse(), twipsRect(1320, 120, 3840, 285));
    BPORT = makeField(this, "BPORT", Vorgabe::PortGespeichert, twipsRect(5760, 120, 720, 285));
    // Company and branch numbers of five digits, a namespace as long as a host name.
    BFIRMA = makeField(this, "BFIRMA", Vorgabe::Firma, twipsRect(1320, 480, 720, 285));
    BFIL = makeField(this, "BFIL", Vorgabe::Filiale, twipsRect(2880, 480, 720, 285));
    BNAMESPACE = makeField(this, "BNAMESPACE", Vorgabe::Namespace, twipsRect(1320, 840, 3840, 285));
    BUZurück = dialogButton(this, QStringLiteral("BUZurück"), QStringLiteral("Zurück"), diskGlyph(),
                            twipsRect(4785, 1320, 1695, 375));
    BUZurück->setDefault(true);
    for (QLineEdit *field : {BSERVERIP, BPORT, BFIRMA, BFIL, BNAMESPACE})
        wholeTextAsTooltip(*field);

    nameByLabel(*BSERVERIP, *makeFieldLabel(this, QStringLiteral("ServerIP:"), 600, 165, BSERVERIP->x()));
    nameByLabel(*BPORT, *makeFieldLabel(this, QStringLiteral("Port:"), 5280, 165, BPORT->x()));
    nameByLabel(*BFIRMA, *makeFieldLabel(this, QStringLiteral("Firma:"), 840, 525, BFIRMA->x()));
    nameByLabel(*BFIL, *makeFieldLabel(this, QStringLiteral("Filiale:"), 2280, 525, BFIL->x()));
    nameByLabel(*BNAMESPACE, *makeFieldLabel(this, QStringLiteral("Namespace:"), 120, 885, BNAMESPACE->x()));

    setTabOrder(BUEdit, BSERVERIP);
    setTabOrder(BSERVERIP, BPORT);
    setTabOrder(BPORT, BFIRMA);
    setTabOrder(BFIRMA, BFIL);
    setTabOrder(BFIL, BNAMESPACE);
    setTabOrder(BNAMESPACE, BUZurück);

    Lock = new QTimer(this);
    Lock->setObjectName(QStringLiteral("Lock"));
    Lock->setInterval(60000);

    connect(BUEdit, &QPushButton::clicked, this, [this] { BUEdit_Click(); });
    connect(BUZurück, &QPushButton::clicked, this, [this] { BUZurück_Click(); });
}

bool FMServer::isEditing() const
{
    return BUEdit->isChecked();
}

void FMServer::setFieldsEnabled(bool on)
{
    for (QLineEdit *field : {BPORT, BSERVERIP, BFIRMA, BFIL, BNAMESPACE})
        field->setEnabled(on);
}

void FMServer::BUEdit_Click()
{
    if (!m_messages || !m_api) {
        BUEdit->setChecked(!BUEdit->isChecked()); // nothing wired up: the click changes nothing
        return;
    }
    runGuarded(m_api, [this] {
        if (BUEdit->isChecked()) {
            // The click came from the locked state.
            if (m_messages->show(Titel, QStringLiteral("Änderungen erlauben?"), MessageIcon::None,
                                 MessageButtons::YesNo)
                == MessageAnswer::Yes)
                setFieldsEnabled(true);
            else
                BUEdit->setChecked(false);
            return;
        }
        setFieldsEnabled(false);
        if (m_messages->show(Titel, QStringLiteral("Änderungen sichern?"), MessageIcon::None, MessageButtons::YesNo)
            != MessageAnswer::Yes)
            return; // the edited texts stay in the fields, unstored
        // A company or branch number that could not enter an M line is not
        // stored: the user is told which field, and goes on editing.
        if (const QString fehler = NummernFehler(BFIRMA->text(), BFIL->text()); !fehler.isEmpty()) {
            m_messages->show(Titel, fehler, MessageIcon::Warning);
            BUEdit->setChecked(true);
            setFieldsEnabled(true);
            return;
        }
        m_api->ZugriffEnde(false);
        m_api->VerbindungTrennen();
        // When the store could not be written (the user has been told), the
        // edited texts stay in the fields instead of being replaced by the old values.
        if (m_api->Sichern())
            m_api->LoginDatenLesen();
    });
}

void FMServer::BUZurück_Click()
{
    hide();
}

} // namespace horavist
