#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace horavist {

class CacheApi;
class WindowSystem;

// The login dialog "TAVRIM Benutzeranmeldung": login name and password, the
// way to the server settings, "Anmelden" and "Abbruch".
//
// Made and shown through QtLoginDialogs (QtLoginDialogs.h), which also wires
// it to the server access. The icons it uses come from :/icons and need no
// initialisation call (see DialogIcons.h).
//
// Signal for the main window: titelAktualisieren() is emitted by "Anmelden"
// after a new login from the main window's "&Login" (main window visible),
// once the identification has run, whatever its outcome (told as its argument);
// the main window then sets its title from the access state ("TAVRIM
// Zeitdifferenzabrechnung   Firma: ...") and its personnel field from the user.
class FMPass final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxFieldLength = 20;

    explicit FMPass(QWidget *parent = nullptr);

    // The collaborators; until they are set the buttons do nothing.
    void setCacheApi(CacheApi *api) { m_api = api; }
    void setWindowSystem(WindowSystem *windows) { m_windows = windows; }
    // Shows FMServer modally, owned by the given widget (this dialog).
    void setServerDialogShower(std::function<void(QWidget *owner)> shower) { m_showServer = std::move(shower); }

    // The fields as the server access sees them: the long texts it sets are kept whole.
    void setUserText(const QString &text);
    void setPasswordText(const QString &text);

    // Event handlers, also called directly by tests.
    void BUServer_Click();
    void BUSpeich_Click();
    void BUAusst_Click();
    void Form_Activate();

    QLineEdit *BUSER;
    QLineEdit *BPASSWORT;
    QPushButton *BUServer;
    QPushButton *BUSpeich;
    QPushButton *BUAusst;

signals:
    void titelAktualisieren(bool identifiziert);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The dialog serves a new login from the main window's menu (the main
    // window is shown), not the identification at start-up.
    bool neueAnmeldung() const;
    void focusPassword();
    void BUSER_LostFocus();

    CacheApi *m_api = nullptr;
    WindowSystem *m_windows = nullptr;
    std::function<void(QWidget *)> m_showServer;
};

} // namespace horavist
