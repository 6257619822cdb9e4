#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

class QChart;
class QChartView;
class QLineSeries;

namespace horavist {

// One day of the chart: the list's Diff and DiffSum as hours, and their texts.
struct Diagrammpunkt
{
    QDate Tag;
    double Diff = 0;
    double DiffSum = 0;
    QString DiffText;
    QString DiffSumText;
};

// The days of the result list in the order of the calendar (the list has the
// newest on top); rows whose date or figures cannot be read are left out.
QList<Diagrammpunkt> Diagrammpunkte(const QStringList &rows);

// "Diagramm": the daily Diff and the running DiffSum of the current list over
// the days. Hovering a point shows its day and value.
class frmDiagramm final : public QWidget
{
    Q_OBJECT
public:
    explicit frmDiagramm(QWidget *owner = nullptr);

    // The list's rows, top first, as the list holds them.
    void anzeigen(const QStringList &rows);

    QLineSeries &DiffReihe() { return *m_diff; }
    QLineSeries &DiffSumReihe() { return *m_diffSum; }
    QChart &chart() { return *m_chart; }

private:
    void hover(const QPointF &point, bool state, bool summe);

    QChart *m_chart;
    QChartView *m_view;
    QLineSeries *m_diff;
    QLineSeries *m_diffSum;
    QList<Diagrammpunkt> m_punkte;
};

} // namespace horavist
