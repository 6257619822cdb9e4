/*
 * Places labels clear of their fields and ties each pair together for accessibility.
 */
#include "FieldLabel.h"

#include "Twips.h"

#include <QLabel>
#include <QRegularExpression>

namespace horavist {

QLabel *makeFieldLabel(QWidget *parent, const QString &text, int leftTwips, int topTwips, int fieldLeftPx)
{
    constexpr int Gap = 3;
    auto *label = new QLabel(text, parent);
    // Must come before width() is read below.
    label->adjustSize();
    const int left = twips(leftTwips);
    const int latest = fieldLeftPx - Gap - label->width();
    // Field at 88 px, label 90 px wide: latest is -5, so the label stops at 1.
    label->move(qMax(1, qMin(left, latest)), twips(topTwips));
    return label;
}

void nameByLabel(QWidget &field, QLabel &label)
{
    QString name = label.text();
    // "&Login" gives "Login".
    name.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    name.replace(QStringLiteral("&&"), QStringLiteral("&"));
    label.setBuddy(&field);
    field.setAccessibleName(name);
}

} // namespace horavist
