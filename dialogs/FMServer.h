#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTimer;

namespace horavist {

class CacheApi;
class MessageBoxes;

// The server settings dialog "TAVRIM Server": the five connection fields,
// unlocked for editing and stored through the checkable "Ändern" button,
// and "Zurück". Its form carries the idle timer `Lock` of the connection.
//
// `BUEdit` unchecked is the locked state, checked the editing state. Hiding
// the dialog ("Zurück", close box) keeps the state, the fields and the timer.
class FMServer final : public QDialog
{
    Q_OBJECT

public:
    explicit FMServer(QWidget *parent = nullptr);

    // Until they are set, "Ändern" and the timer do nothing.
    void setCacheApi(CacheApi *api) { m_api = api; }
    void setMessageBoxes(MessageBoxes *messages) { m_messages = messages; }

    bool isEditing() const;

    // Event handlers, also called directly by tests. BUEdit_Click expects the
    // button's checked state as the click left it.
    void BUEdit_Click();
    void BUZurück_Click();

    QPushButton *BUEdit;
    QLineEdit *BSERVERIP;
    QLineEdit *BPORT;
    QLineEdit *BFIRMA;
    QLineEdit *BFIL;
    QLineEdit *BNAMESPACE;
    QPushButton *BUZurück;
    // Interval 60000 ms, stopped at creation; the server access drives it and
    // owns its only handler.
    QTimer *Lock;

private:
    void setFieldsEnabled(bool on);

    CacheApi *m_api = nullptr;
    MessageBoxes *m_messages = nullptr;
};

} // namespace horavist
