/*
 * Helpers for single-line text fields, each working directly on the field it is given. Capitals
 * keep the text length, so they cannot push a text past the length limit. limitTyping installs the
 * limit and its handler, and setLimitedText raises the limit when the program sets a longer text,
 * so limitTyping belongs first.
 */
#include "TextFields.h"

#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>

namespace horavist {

void TextMarkieren(QLineEdit &field)
{
    field.setSelection(0, int(field.text().size()));
}

bool textFits(const QLineEdit &field)
{
    // QLineEdit keeps two pixels on each side inside its frame and text margins.
    constexpr int InnerMargin = 2;
    const int frame = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &field) : 0;
    const QMargins margins = field.textMargins();
    const int room = field.width() - 2 * frame - 2 * InnerMargin - margins.left() - margins.right();
    return field.fontMetrics().horizontalAdvance(field.text()) <= room;
}

void wholeTextAsTooltip(QLineEdit &field)
{
    const auto update = [&field] { field.setToolTip(textFits(field) ? QString() : field.text()); };
    QObject::connect(&field, &QLineEdit::textChanged, &field, update);
    update();
}

QString upperCaseLetters(const QString &text, const QLocale &locale)
{
    const QString whole = locale.toUpper(text);
    // Equal length means no letter grew. "Straße" would become "STRASSE", 7 characters for 6, so
    // the loop goes letter by letter and gives "STRAßE".
    if (whole.size() == text.size())
        return whole;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Surrogate pairs stay together.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString character = text.mid(i, n);
        const QString upper = locale.toUpper(character);
        result += upper.size() == n ? upper : character;
        i += n - 1;
    }
    return result;
}

void limitTyping(QLineEdit &field, int limit)
{
    // Cuts a longer text already in the field.
    field.setMaxLength(limit);
    // Once the user has shortened a longer text, the limit tightens again.
    QObject::connect(&field, &QLineEdit::textEdited, &field, [&field, limit](const QString &text) {
        // With limit 10 and a stored text of 14, deleting two characters lowers the maximum to 12;
        // it never drops below 10.
        const int allowed = qMax(limit, int(text.size()));
        if (allowed < field.maxLength())
            field.setMaxLength(allowed);
    });
}

void setLimitedText(QLineEdit &field, const QString &text, int limit)
{
    const int allowed = qMax(limit, int(text.size()));
    // Raised before setText, which would otherwise truncate the text, and lowered only afterwards,
    // when the new text already fits.
    if (allowed > field.maxLength())
        field.setMaxLength(allowed);
    field.setText(text);
    if (allowed < field.maxLength())
        field.setMaxLength(allowed);
}

namespace {

class StarEchoStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void echoAsStars(QLineEdit &field)
{
    auto *style = new StarEchoStyle;
    // setStyle does not take ownership, so the field as parent deletes the style.
    style->setParent(&field);
    field.setStyle(style);
    field.setEchoMode(QLineEdit::Password);
}

} // namespace horavist
