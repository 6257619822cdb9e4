#pragma once

#include <QString>

namespace horavist {

// Keeps the remembered password of the login settings. The stored form is
// "hvp1:" + nonce + ":" + ciphertext (both base64), sealed with libsodium's
// secretbox under a random key that only this user can read (a key file of
// mode 0600 in a folder of mode 0700 in the user's data folder). A value
// without the mark is the scrambled form of older programs.
class PasswordStore
{
public:
    // `keyFolder` empty: the user's data folder for Horavist.
    explicit PasswordStore(QString keyFolder = {});

    // The stored form of `password`; the empty text for an empty password.
    // Throws horavist::Error when no key can be made or read.
    QString protect(const QString &password) const;

    // The password from either stored form; the empty text when the value is
    // empty, does not open under this user's key, or is too long.
    QString recall(const QString &stored, unsigned char maskierung) const;

    static bool isProtectedForm(const QString &stored);

    // Passwords the old form handles; longer values count as none.
    static constexpr int MaxLength = 254;

private:
    QString keyFile() const;
    QString m_keyFolder;
};

} // namespace horavist
