#pragma once

#include "ReportList.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <utility>
#include <vector>

namespace horavist {

class ReportCellCache;

// A result list on screen: fixed columns, rows exchanged as ";"-joined texts.
// The text of a row is kept exactly as inserted, also pieces beyond the last
// column, so that reading it back gives the same text.
class ReportListView final : public QTreeWidget, public ReportList
{
    Q_OBJECT
public:
    // header text and width in pixels per column
    using Columns = std::vector<std::pair<QString, int>>;

    explicit ReportListView(const Columns &columns, QWidget *parent = nullptr);

    void clear() override;
    void insertRow(const QString &rowText, int position) override;
    QString rowText(int position) const override;
    void removeRow(int position) override;
    void repaint(bool now) override;
    void setFontSize(double points) override;
    void setSecondFontSize(double points) override;
    int rowCount() const override;

    // Every row's text, top first.
    QStringList rows() const;

    // An immediate repaint at most this often; one asked for sooner is left
    // to the event loop, which paints the list as it then is.
    static constexpr int MinRepaintIntervalMs = 40;

protected:
    void changeEvent(QEvent *event) override;

private:
    ReportCellCache *m_cells = nullptr;
    QElapsedTimer m_lastRepaint;
    // The repaint left to the event loop. Until then the list is not marked
    // for painting, so that another control painted at once meanwhile (the
    // run's Maxwert field) does not paint the whole list with it.
    QTimer m_laterRepaint;
};

} // namespace horavist
