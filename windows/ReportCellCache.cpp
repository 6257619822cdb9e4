#include "ReportCellCache.h"

#include <QPaintEngine>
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
    // The picture is made in the form of the image the list is painted into,
    // so that the text is drawn into it exactly as there.
    const QPaintDevice *target = painter->paintEngine() ? painter->paintEngine()->paintDevice() : nullptr;
    const QImage *screen =
        target && target->devType() == QInternal::Image ? static_cast<const QImage *>(target) : nullptr;
    // A fractional pixel ratio would round the picture's size: painted as usual.
    const qreal ratio = painter->device()->devicePixelRatioF();
    const bool plain = screen && viewport->autoFillBackground() && background.style() == Qt::SolidPattern
        && background.color().alpha() == 255 && !(cell.state & Unkept)
        && cell.features == QStyleOptionViewItem::HasDisplay && cell.backgroundBrush.style() == Qt::NoBrush
        && painter->device() == viewport && painter->transform().type() <= QTransform::TxTranslate
        && !option.rect.isEmpty() && ratio == qRound(ratio);
    if (!plain) {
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
                  int(screen->format()),
                  ratio};
    if (const QImage *picture = m_pictures.object(key)) {
        painter->drawImage(option.rect.topLeft(), *picture);
        return;
    }

    // What the view paints for this cell over its background: the row's
    // panel (outside the tree column), then the cell itself.
    QImage picture(option.rect.size() * ratio, screen->format());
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
    painter->drawImage(option.rect.topLeft(), picture);
    const int kib = qMax(1, int(picture.sizeInBytes() / 1024));
    m_pictures.insert(key, new QImage(std::move(picture)), kib);
}

} // namespace horavist
