/*
 * Turns the result list's rows into a line chart with one point per day for the daily difference
 * and one for the running sum. Each call of anzeigen parses the rows anew, keeps the days in
 * m_punkte and fills both series and the axis ranges from them. Hovering later searches the same
 * m_punkte, so tooltip and lines show the same days. Rows that cannot be parsed are dropped
 * without a message.
 */
#include "frmDiagramm.h"

#include "DialogIcons.h"
#include "Ergebniszeile.h"
#include "Error.h"
#include "OleDate.h"
#include "TimeHelpers.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QShortcut>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace horavist {

namespace {

// Both ways of failing, an Error thrown by TimeToDec and a result that is no number, end in
// nullopt, so the caller has one test for an unreadable time.
std::optional<double> stunden(const QString &uhrzeit)
{
    try {
        bool ok = false;
        const double value = TimeToDec(uhrzeit).toString().toDouble(&ok);
        return ok ? std::optional<double>(value) : std::nullopt;
    } catch (const Error &) {
        return std::nullopt;
    }
}

// Noon local time stands for the day: a clock change of an hour moves an evenly spaced axis tick
// off noon, but not onto another date.
qint64 msVon(const QDate &tag)
{
    return QDateTime(tag, QTime(12, 0)).toMSecsSinceEpoch();
}

} // namespace

QList<Diagrammpunkt> Diagrammpunkte(const QStringList &rows)
{
    using namespace Ergebniszeile;
    QList<Diagrammpunkt> punkte;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QStringList cells = it->split(Trenner);
        // Checked before any cell is indexed; surplus pieces do no harm.
        if (cells.size() < Spaltenzahl)
            continue;
        Diagrammpunkt p;
        try {
            p.Tag = DatumAusText(cells[Datum]);
        } catch (const Error &) {
            continue;
        }
        // A day needs both figures, so the two series hold the same days.
        const auto diff = stunden(cells[Diff]), diffSum = stunden(cells[DiffSum]);
        if (!diff || !diffSum)
            continue;
        p.Diff = *diff;
        p.DiffSum = *diffSum;
        p.DiffText = cells[Diff];
        p.DiffSumText = cells[DiffSum];
        punkte << p;
    }
    return punkte;
}

frmDiagramm::frmDiagramm(QWidget *owner)
    : QWidget(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , m_chart(new QChart)
    , m_view(new QChartView(m_chart, this))
    , m_diff(new QLineSeries)
    , m_diffSum(new QLineSeries)
{
    setObjectName(QStringLiteral("frmDiagramm"));
    setWindowTitle(QStringLiteral("Diagramm der Differenzen"));
    setWindowIcon(programIcon());
    setFont(dialogFont());
    resize(720, 420);
    // Esc closes it like the other windows of the program.
    auto *schliessen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    schliessen->setContext(Qt::WindowShortcut);
    connect(schliessen, &QShortcut::activated, this, &QWidget::close);

    m_diff->setName(QStringLiteral("Diff (täglich)"));
    m_diffSum->setName(QStringLiteral("DiffSum (laufend)"));
    for (QLineSeries *series : {m_diff, m_diffSum}) {
        series->setPointsVisible(true);
        m_chart->addSeries(series);
    }
    auto *x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("dd.MM."));
    x->setTitleText(QStringLiteral("Tag"));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("Stunden"));
    y->setLabelFormat(QStringLiteral("%.1f"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    // An axis can only be attached once series and axis both belong to the chart, hence this
    // second loop.
    for (QLineSeries *series : {m_diff, m_diffSum}) {
        series->attachAxis(x);
        series->attachAxis(y);
    }
    m_chart->setTitle(QStringLiteral("Differenz je Tag und laufende Summe"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_view->setRenderHint(QPainter::Antialiasing);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(m_diff, &QLineSeries::hovered, this, [this](const QPointF &p, bool state) { hover(p, state, false); });
    connect(m_diffSum, &QLineSeries::hovered, this, [this](const QPointF &p, bool state) { hover(p, state, true); });
}

void frmDiagramm::anzeigen(const QStringList &rows)
{
    m_punkte = Diagrammpunkte(rows);
    QList<QPointF> diff, diffSum;
    // Starting at 0 and 1 keeps the zero line visible and gives the axis a height even without
    // rows. Values from -0.5 to 2.25 give a range of -1 to 3.
    double low = 0, high = 1;
    for (const Diagrammpunkt &p : std::as_const(m_punkte)) {
        diff << QPointF(msVon(p.Tag), p.Diff);
        diffSum << QPointF(msVon(p.Tag), p.DiffSum);
        low = std::min({low, p.Diff, p.DiffSum});
        high = std::max({high, p.Diff, p.DiffSum});
    }
    m_diff->replace(diff);
    m_diffSum->replace(diffSum);

    auto *x = qobject_cast<QDateTimeAxis *>(m_chart->axes(Qt::Horizontal).value(0));
    auto *y = qobject_cast<QValueAxis *>(m_chart->axes(Qt::Vertical).value(0));
    // Takes the ends of m_punkte without searching, so it relies on the rows coming newest first.
    const QDate first = m_punkte.isEmpty() ? QDate::currentDate() : m_punkte.first().Tag;
    const QDate last = m_punkte.isEmpty() ? first : m_punkte.last().Tag;
    x->setRange(QDateTime(first.addDays(-1), QTime(12, 0)), QDateTime(last.addDays(1), QTime(12, 0)));
    // One tick per day, including the empty day at each end: the 1st to the 5th gives 4 + 3 = 7.
    // Longer spans stop at 10 ticks, which then lie more than a day apart.
    x->setTickCount(int(std::clamp<qint64>(first.daysTo(last) + 3, 3, 10)));
    y->setRange(std::floor(low), std::ceil(high));
}

void frmDiagramm::hover(const QPointF &point, bool state, bool summe)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    // the day nearest to the pointer
    const Diagrammpunkt *nächster = nullptr;
    // The pointer may be on the line between two days, so only the horizontal distance counts:
    // 18:00 on the 3rd is 6 hours from that day's noon and 18 from the next, and shows the 3rd. On
    // a tie the earlier day stays.
    for (const Diagrammpunkt &p : std::as_const(m_punkte))
        if (!nächster || std::abs(msVon(p.Tag) - point.x()) < std::abs(msVon(nächster->Tag) - point.x()))
            nächster = &p;
    if (!nächster)
        return;
    const QString text = summe ? QStringLiteral("%1\nDiffSum: %2").arg(DatumText(nächster->Tag), nächster->DiffSumText)
                               : QStringLiteral("%1\nDiff: %2").arg(DatumText(nächster->Tag), nächster->DiffText);
    QToolTip::showText(QCursor::pos(), text, m_view);
}

} // namespace horavist
