#pragma once

#include "AboutLinks.h"
#include "SystemInfo.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace horavist {

// "Info zu Horavist": title, version, description, two links and the button
// that starts the system information tool.
class frmAbout final : public QDialog
{
    Q_OBJECT
public:
    frmAbout(SystemInfo::Dependencies sysInfo, const AboutLinks &links, QWidget *owner = nullptr);

    static QString versionText();

    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblDescription;
    QLabel *ctHyperLink1;
    QLabel *ctHyperLink2;
    QPushButton *cmdOK;
    QPushButton *cmdSysInfo;

private:
    QLabel *makeLink(const QString &caption, const QUrl &target);

    SystemInfo m_sysInfo;
};

} // namespace horavist
