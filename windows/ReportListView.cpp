#include "ReportListView.h"

#include "ReportCellCache.h"

#include <QEvent>
#include <QHeaderView>

namespace horavist {

namespace {

// A row keeps its text exactly as inserted; its columns are split from it
// only when the list first shows or reads them (a run inserts a row a day,
// the list shows a few of them). Only insertRow gives a row its text.
class ReportRow final : public QTreeWidgetItem
{
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;

    explicit ReportRow(const QString &text) : QTreeWidgetItem(Type), m_text(text) {}

    const QString &text() const { return m_text; }

    QVariant data(int column, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QTreeWidgetItem::data(column, role);
        if (m_columns.isEmpty()) // a split gives at least one piece
            m_columns = m_text.split(QLatin1Char(';'));
        return column >= 0 && column < m_columns.size() ? QVariant(m_columns.at(column)) : QVariant();
    }

private:
    QString m_text;
    mutable QStringList m_columns;
};

} // namespace

ReportListView::ReportListView(const Columns &columns, QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_cells = new ReportCellCache(this);
    setItemDelegate(m_cells);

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
    insertTopLevelItem(qBound(0, position, topLevelItemCount()), new ReportRow(rowText));
}

QString ReportListView::rowText(int position) const
{
    const QTreeWidgetItem *item = topLevelItem(position);
    return item && item->type() == ReportRow::Type ? static_cast<const ReportRow *>(item)->text() : QString();
}

void ReportListView::removeRow(int position)
{
    // takeTopLevelItem only detaches the item and hands over its ownership, so the delete is what
    // frees it.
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
    } else if (!m_laterRepaint.isActive()) {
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

void ReportListView::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal: m_cells->forget(); break;
    default: break;
    }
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
