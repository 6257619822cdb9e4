#include "frmProgrammverlauf.h"

#include "DialogIcons.h"
#include "Twips.h"

#include <QCloseEvent>

namespace horavist {

frmProgrammverlauf::frmProgrammverlauf(QWidget *owner)
    // A dialog-type window: owned (transient for) its owner, so it stays in front
    // of the main window and has no task-bar entry of its own.
    : QWidget(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint)
    , m_verlauf(new ReportListView(
          {{QStringLiteral("Programmteil"), 175}, {QStringLiteral("Text"), 275}, {QStringLiteral("Parameter"), 595}},
          this))
{
    setObjectName(QStringLiteral("frmProgrammverlauf"));
    setWindowTitle(QStringLiteral("Programmverlauf"));
    setFont(dialogFont());
    setWindowIcon(QIcon(QStringLiteral(":/windows/images/verlauf.svg")));
    resize(twips(8550), twips(4320));
    m_verlauf->setObjectName(QStringLiteral("Verlauf"));
    m_verlauf->setGeometry(twipsRect(0, 0, 8535, 4335));
}

void frmProgrammverlauf::StatusText(const QString &Programmteil, const QString &Text, const QString &Parameter)
{
    m_verlauf->insertRow(Programmteil + QLatin1Char(';') + Text + QLatin1Char(';') + Parameter, 0);
    m_verlauf->removeRow(MaxEinträge);
}

void frmProgrammverlauf::closeEvent(QCloseEvent *event)
{
    if (m_entladen) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

} // namespace horavist
