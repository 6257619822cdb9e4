#include "DialogIcons.h"

#include <QApplication>

namespace horavist {

namespace {

// The SVG for any size, and the PNG renderings so that small sizes stay crisp
// and the icons show even where no SVG plugin is installed.
QIcon iconNamed(const QString &name)
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    icon.addFile(QStringLiteral(":/icons/%1.svg").arg(name));
    return icon;
}

} // namespace

QIcon programIcon()
{
    return iconNamed(QStringLiteral("horavist"));
}
QIcon loginDialogIcon()
{
    return iconNamed(QStringLiteral("anmeldung"));
}
QIcon serverDialogIcon()
{
    return iconNamed(QStringLiteral("server"));
}
QIcon diskGlyph()
{
    return iconNamed(QStringLiteral("diskette"));
}
QIcon pageGlyph()
{
    return iconNamed(QStringLiteral("dokument"));
}
QIcon cancelGlyph()
{
    return iconNamed(QStringLiteral("abbruch"));
}

QFont dialogFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(8.25);
    return font;
}

} // namespace horavist
