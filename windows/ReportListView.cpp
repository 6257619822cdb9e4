#include "ReportListView.h"

#include <QHeaderView>

namespace horavist {

namespace {
constexpr int RowTextRole = Qt::UserRole + 1;
}

ReportListView::ReportListView(const Columns &columns, QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QStringList headers;
    for (const auto &column : columns)
        headers << column.first;
    setColumnCount(int(columns.size()));
    setHeaderLabels(headers);
    m_laterRepaint.setSingleShot(true);
    m_laterRepaint.setInterval(0);
    connect(&m_laterRepaint, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));

    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    for (int i = 0; i < int(columns.size()); ++i) {
        header()->setSectionResizeMode(i, QHeaderView::Fixed);
        setColumnWidth(i, columns[size_t(i)].second);
    }
}

void ReportListView::clear()
{
    QTreeWidget::clear();
}

void ReportListView::insertRow(const QString &rowText, int position)
{
    auto *item = new QTreeWidgetItem(rowText.split(QLatin1Char(';')));
    item->setData(0, RowTextRole, rowText);
    insertTopLevelItem(qBound(0, position, topLevelItemCount()), item);
}

QString ReportListView::rowText(int position) const
{
    const QTreeWidgetItem *item = topLevelItem(position);
    return item ? item->data(0, RowTextRole).toString() : QString();
}

void ReportListView::removeRow(int position)
{
    if (position >= 0 && position < topLevelItemCount())
        delete takeTopLevelItem(position);
}

// A run asks for a repaint after every row; painting each one would cost
// more than the run's own work.
void ReportListView::repaint(bool now)
{
    if (now && (!m_lastRepaint.isValid() || m_lastRepaint.elapsed() >= MinRepaintIntervalMs)) {
        m_laterRepaint.stop();
        // The rows inserted since the last picture are laid out first: left
        // to the paint event, that layout would mark the list for painting
        // once more while it is being painted, and the next control painted
        // at once (Maxwert) or the event loop would paint the whole list again.
        executeDelayedItemsLayout();
        viewport()->repaint();
        m_lastRepaint.start();
    } else {
        m_laterRepaint.start();
    }
}

void ReportListView::setFontSize(double points)
{
    QFont rows = font();
    rows.setPointSizeF(points);
    setFont(rows);
}

// The list's second font is that of the column headers.
void ReportListView::setSecondFontSize(double points)
{
    QFont headers = header()->font();
    headers.setPointSizeF(points);
    header()->setFont(headers);
}

int ReportListView::rowCount() const
{
    return topLevelItemCount();
}

QStringList ReportListView::rows() const
{
    QStringList texts;
    for (int i = 0; i < rowCount(); ++i)
        texts << rowText(i);
    return texts;
}

} // namespace horavist
