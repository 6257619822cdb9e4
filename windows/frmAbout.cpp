/*
 * Builds a fixed-size dialog completely in its constructor, with every position given in twips and
 * converted on the spot. The widgets are children of the dialog and go with it, and the dialog
 * deletes itself once it finishes. It must therefore be created with new, and its pointer is not
 * to be used after closing. Both links come from one helper, which routes a click through a check
 * before the desktop opens the address.
 */
#include "frmAbout.h"

#include "DialogIcons.h"
#include "Twips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace horavist {

namespace {
// The pixmap is requested in the size of the rectangle, because the label does not scale it. An
// icon that has only smaller images yields a smaller picture.
QLabel *picture(QWidget *parent, const QString &name, const QIcon &icon, const QRect &where)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(icon.pixmap(where.size()));
    label->setGeometry(where);
    return label;
}

QFrame *line(QWidget *parent, const QRect &where, const QString &colour)
{
    auto *frame = new QFrame(parent);
    frame->setGeometry(where);
    frame->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(colour));
    return frame;
}
} // namespace

QString frmAbout::versionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(HORAVIST_VERSION_MAJOR)
        .arg(HORAVIST_VERSION_MINOR)
        .arg(HORAVIST_VERSION_PATCH);
}

// The links are only read during construction, so a temporary will do. sysInfo is moved into the
// member, since the button needs it for as long as the dialog lives.
frmAbout::frmAbout(SystemInfo::Dependencies sysInfo, const AboutLinks &links, QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_sysInfo(std::move(sysInfo))
{
    setObjectName(QStringLiteral("frmAbout"));
    const QString title = QApplication::applicationDisplayName();
    setWindowTitle(QStringLiteral("Info zu ") + title);
    // Set before the children exist: the title below derives its larger font from the one it
    // inherits here.
    setFont(dialogFont());
    setFixedSize(twips(8250), twips(3795));
    setSizeGripEnabled(false);

    picture(this, QStringLiteral("picIcon"), windowIcon(), twipsRect(7440, 240, 480, 480));
    picture(this, QStringLiteral("Image1"), QIcon(QStringLiteral(":/windows/images/uhr.svg")),
            twipsRect(7320, 960, 720, 720));
    picture(this, QStringLiteral("Image2"), QIcon(QStringLiteral(":/windows/images/kalender.svg")),
            twipsRect(240, 2880, 720, 720));

    lblTitle = new QLabel(title, this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont big = lblTitle->font();
    // Relative to the dialog font, so 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblTitle->setFont(big);
    lblTitle->setGeometry(twipsRect(240, 180, 6900, 480));

    lblVersion = new QLabel(versionText(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(twipsRect(240, 720, 6900, 300));

    ctHyperLink1 = makeLink(links.kontaktText, links.kontaktZiel);
    ctHyperLink1->setObjectName(QStringLiteral("ctHyperLink1"));
    ctHyperLink1->setGeometry(twipsRect(240, 1080, 6900, 300));

    lblDescription = new QLabel(QStringLiteral("Kontrolle der Tagszeiten bzw. der Kumulierten Zeiten"), this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblDescription->setGeometry(twipsRect(240, 1500, 6900, 600));

    // etched separator: a grey line, a white one of width 2 below it
    line(this, twipsRect(240, 2220, 7770, 15), QStringLiteral("#808080"));
    // Its top is 2220 + 15 = 2235, the lower edge of the grey line, so the two touch without a
    // gap.
    line(this, twipsRect(240, 2235, 7770, 30), QStringLiteral("#ffffff"));

    ctHyperLink2 = makeLink(links.webText, links.webZiel);
    ctHyperLink2->setObjectName(QStringLiteral("ctHyperLink2"));
    ctHyperLink2->setGeometry(twipsRect(1200, 2460, 4500, 300));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(6360, 2520, 1650, 375));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);

    cmdSysInfo = new QPushButton(QStringLiteral("&Systeminfo..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(twipsRect(6360, 3060, 1650, 375));
    // Without this the button would become the default while it has the focus, and Enter would
    // start the tool instead of pressing OK.
    cmdSysInfo->setAutoDefault(false);

    // OK and Esc unload the window
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    // finished follows both accept and reject. deleteLater waits for the event loop, so the dialog
    // is not destroyed while its own signal is still being delivered.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { m_sysInfo.StartSysInfo(); });
}

QLabel *frmAbout::makeLink(const QString &caption, const QUrl &target)
{
    auto *label = new QLabel(this);
    label->setTextFormat(Qt::RichText);
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls an encoded "%2F" in the address would have its "%2" replaced by the caption.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(target.toString(QUrl::FullyEncoded).toHtmlEscaped(), caption.toHtmlEscaped()));
    label->setToolTip(target.toDisplayString());
    // The label must not open the link itself, or linkActivated would not be emitted and the check
    // below would be bypassed.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(label, &QLabel::linkActivated, this, [target] {
        if (isOpenableLink(target))
            QDesktopServices::openUrl(target);
    });
    return label;
}

} // namespace horavist
