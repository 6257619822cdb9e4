#pragma once

#include <QCache>
#include <QImage>
#include <QStyledItemDelegate>

class QTreeView;

namespace horavist {

// Paints a result list's cells as the style paints them, and keeps the
// picture of a plain cell (not selected, no focus, no hover, text only) to
// paint the same cell again by copying it. A run paints the list again and
// again while most of its cells repeat ("", "00:00", the same clock times);
// the style lays out and shapes each text anew every time.
//
// A kept picture is what the style painted over the list's own background,
// so copying it gives the same pixels; it is used only where that background
// is one plain colour. The pictures are dropped whenever the list's font,
// palette, style or screen changes (`forget`).
class ReportCellCache final : public QStyledItemDelegate
{
public:
    explicit ReportCellCache(QTreeView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void forget() { m_pictures.clear(); }

    // What is kept, in KiB of pictures.
    static constexpr int MaxKiB = 2048;

    // A cell's picture: its text and everything else the style paints it by.
    struct Key
    {
        QString text;
        QSize size;
        int state = 0;
        int alignment = 0;
        int position = 0; // where in its row, and whether the tree column
        int elide = 0;
        QRgb background = 0;
        int format = 0; // of the image the list is painted into
        qreal ratio = 1;
        friend bool operator==(const Key &, const Key &) = default;
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept
    {
        return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.state, key.position);
    }

private:
    QTreeView *m_view;
    mutable QCache<Key, QImage> m_pictures;
};

} // namespace horavist
