#include "ReportCellCache.h"

#include <QPainter>
#include <QTreeView>

namespace horavist {

namespace {

constexpr QStyle::State Unkept = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver
    | QStyle::State_Editing | QStyle::State_Sunken;

} // namespace

ReportCellCache::ReportCellCache(QTreeView *view) : QStyledItemDelegate(view), m_view(view)
{
    m_pictures.setMaxCost(MaxKiB);
}

void ReportCellCache::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeView *view = m_view;
    QWidget *viewport = view->viewport();
    const QBrush background = viewport->palette().brush(viewport->backgroundRole());
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const bool plain = viewport->autoFillBackground() && background.style() == Qt::SolidPattern
        && background.color().alpha() == 255 && !(cell.state & Unkept)
        && cell.features == QStyleOptionViewItem::HasDisplay && cell.backgroundBrush.style() == Qt::NoBrush
        && painter->device() == viewport && !option.rect.isEmpty();
    // A fractional pixel ratio would round the picture's size: painted as usual.
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (!plain || ratio != qRound(ratio)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    const bool treeColumn = index.column() == view->treePosition();
    const Key key{cell.text,
                  option.rect.size(),
                  int(cell.state),
                  int(cell.displayAlignment),
                  int(cell.viewItemPosition) * 2 + int(treeColumn),
                  int(cell.textElideMode),
                  background.color().rgba(),
                  ratio};
    if (const QPixmap *picture = m_pictures.object(key)) {
        painter->drawPixmap(option.rect.topLeft(), *picture);
        return;
    }

    // What the view paints for this cell over its background: the row's
    // panel (outside the tree column), then the cell itself.
    QPixmap picture(option.rect.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(background.color());
    {
        QPainter p(&picture);
        p.translate(-option.rect.topLeft());
        if (!treeColumn) {
            QStyleOptionViewItem row = option;
            row.state &= ~QStyle::State_Selected;
            view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &row, &p, view);
        }
        QStyledItemDelegate::paint(&p, option, index);
    }
    painter->drawPixmap(option.rect.topLeft(), picture);
    const int kib = qMax(1, int(qint64(picture.width()) * picture.height() * picture.depth() / 8 / 1024));
    m_pictures.insert(key, new QPixmap(std::move(picture)), kib);
}

} // namespace horavist
