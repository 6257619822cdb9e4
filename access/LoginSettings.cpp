/*
 * Moves the login data between an INI store of the user and the program, and checks the two
 * numbers among them. LoginSettings::read and writeLoginSettings open the same application and
 * group, so a key renamed in one must be renamed in the other. The password passes through in its
 * stored form; nothing here masks or opens it. The fallback server address and the masking
 * constant come from a second store, which is only read here.
 */
#include "LoginSettings.h"

#include "MLiteral.h"
#include "PasswortMaskieren.h"

#include <QSettings>

namespace horavist {

namespace {

const char *const LoginApplication = "Cache Login";
const char *const LoginGroup = "Login";

const char *const ProgramApplication = "Horavist";
const char *const ProgramGroup = "Anmeldung";
const char *const DefaultServerAddress = "127.0.0.1";

// The fallback serves a missing key only: a key stored with an empty value comes back empty.
QString text(const QSettings &store, const char *key, const QString &fallback)
{
    const QVariant value = store.value(QLatin1String(key), fallback);
    // An unquoted value with commas in it comes back from an INI file as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

LoginSettings LoginSettings::read()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, LoginApplication, LoginApplication);
    store.beginGroup(LoginGroup);
    LoginSettings v;
    v.FirmaNr = text(store, "Firma", Vorgabe::Firma);
    v.FilialNr = text(store, "Filiale", Vorgabe::Filiale);
    v.ServerAdresse = text(store, "Server", StandardServerAdresse());
    v.ServerPort = text(store, "Port", Vorgabe::PortGespeichert);
    v.ServerNamespace = text(store, "Namespace", Vorgabe::Namespace);
    v.Benutzer = text(store, "Name", QString());
    v.Passwort = text(store, "Passwort", QString());
    return v;
}

bool writeLoginSettings(const LoginSettings &v, bool withPasswort)
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, LoginApplication, LoginApplication);
    store.beginGroup(LoginGroup);
    store.setValue("Firma", v.FirmaNr);
    store.setValue("Filiale", v.FilialNr);
    store.setValue("Name", v.Benutzer);
    if (withPasswort)
        store.setValue("Passwort", v.Passwort);
    store.setValue("Server", v.ServerAdresse);
    store.setValue("Port", v.ServerPort);
    store.setValue("Namespace", v.ServerNamespace);
    store.endGroup();
    // The program may end right after storing; nothing may stay in memory only.
    store.sync();
    // Asked after sync, because only then has the write been tried and a failure reached the
    // status.
    return store.status() == QSettings::NoError;
}

QString StandardServerAdresse()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, ProgramApplication, ProgramApplication);
    store.beginGroup(ProgramGroup);
    QString address = store.value("StandardServer", QString::fromLatin1(DefaultServerAddress)).toString();
    // An address stored empty counts as missing here, so the result is never empty.
    return address.isEmpty() ? QString::fromLatin1(DefaultServerAddress) : address;
}

unsigned char Maskierungskonstante()
{
    QSettings store(QSettings::IniFormat, QSettings::UserScope, ProgramApplication, ProgramApplication);
    store.beginGroup(ProgramGroup);
    bool ok = false;
    const int value = store.value("Maskierung", int(StandardMaskierung)).toInt(&ok);
    // Text that is no number and values outside one byte give the default. Without the range check
    // the cast would quietly turn 300 into 44.
    return ok && value >= 0 && value <= 255 ? (unsigned char)value : StandardMaskierung;
}

QString NummernFehler(const QString &Firma, const QString &Filiale)
{
    const auto fehler = [](const QString &feld, const QString &wert) {
        return QStringLiteral("Im Feld \u201E%1\u201C steht \u201E%2\u201C: erlaubt sind nur die Ziffern 0 bis 9, "
                              "ohne Leerzeichen. Bitte die Verbindungsdaten korrigieren.")
            .arg(feld, wert);
    };
    // Firma is checked first, so when both values are wrong the message names Firma alone.
    if (!isDigitString(Firma))
        return fehler(QStringLiteral("Firma"), Firma);
    if (!isDigitString(Filiale))
        return fehler(QStringLiteral("Filiale"), Filiale);
    return {};
}

} // namespace horavist
