/*
 * Seals a password under a key kept in a file of the user, and opens it again. protect makes the
 * folder and the key when they are not there yet and throws when that fails. recall creates
 * nothing and answers its failures with the empty text, so its caller cannot tell a wrong key from
 * an empty password. Both get the key through openKey, which checks the file before using its
 * bytes, and both wipe their copy on the way out.
 */
#include "PasswordStore.h"

#include "Error.h"
#include "ErrorNumbers.h"
#include "PasswortMaskieren.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace horavist {

namespace {

const QLatin1String Mark("hvp1");
const char *const KeyFileName = "login.key";

// The error of the password keeping (shown only if storing fails).
constexpr qint64 KeyUnavailable = Fehlernummer::KeinSchlüssel;

void initSodium()
{
    // The static runs sodium_init once, even with several threads; a failure is remembered and
    // thrown again on later calls. The result 1 means already initialised and counts as success.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Error(KeyUnavailable, QStringLiteral("Die Verschlüsselungsbibliothek ließ sich nicht starten."));
}

// Zeroes a buffer that held a key or a password in clear when it goes.
class Wiped
{
public:
    // Keeps a reference, so it must be declared after the buffer it wipes and is then destroyed
    // before it.
    explicit Wiped(QByteArray &bytes) : m_bytes(bytes) {}
    // data() detaches a shared array: if a copy of the buffer still existed, the zeroes would go
    // into a new block and the old bytes would stay.
    ~Wiped() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;

private:
    QByteArray &m_bytes;
};

// The key folder belongs to the user alone: created 0700, tightened if looser.
bool ensurePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // Makes the parents only. The last folder is left to mkdir, so that it is private from its
    // first moment.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st
    {};
    // lstat does not follow links, so a link standing in for the folder is refused, as is a folder
    // of another user.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // 077 picks the bits of group and others: 0755 leaves 055 and is tightened, 0700 leaves 0 and
    // stays.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// Checks the open descriptor and not the path, so the file checked is surely the file read.
bool readKey(int fd, unsigned char *key)
{
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()
        || st.st_size != crypto_secretbox_KEYBYTES)
        return false;
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)
        return false;
    size_t got = 0;
    while (got < crypto_secretbox_KEYBYTES) {
        const ssize_t n = ::read(fd, key + got, crypto_secretbox_KEYBYTES - got);
        // Zero means the file ended early, which is a failure; an interrupted read is tried again.
        // A short read goes on where it stopped: after 20 of 32 bytes the next one asks for 12.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        got += size_t(n);
    }
    return true;
}

// After a failure the buffer may hold part of a key or nothing at all; the callers wipe it and
// must not use it.
bool openKey(const QString &file, unsigned char *key)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = readKey(fd, key);
    ::close(fd);
    return ok;
}

// A new random key, written to a private file and then linked into place, so
// that two programs starting at once agree on one key.
bool createKey(const QString &file)
{
    const QByteArray target = QFile::encodeName(file);
    // Stands in the folder of the target, since neither link nor rename works across file systems.
    const QByteArray temp = target + ".tmp" + QByteArray::number(::getpid());
    ::unlink(temp.constData()); // left over by an earlier program with the same process id
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    unsigned char key[crypto_secretbox_KEYBYTES];
    randombytes_buf(key, sizeof key);
    // The bytes are on disk before the file gets its final name, so a crash cannot leave an
    // incomplete key under it. A short write counts as failed.
    const bool written = ::write(fd, key, sizeof key) == ssize_t(sizeof key) && ::fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    ::close(fd);
    // Never replaces a key another program put there first. Without hard
    // links (some file systems) a rename that does not replace serves.
    const auto placed = [&] {
        // EEXIST is a success too: another program was first, this key is discarded, and protect
        // then reads the one in place.
        if (::link(temp.constData(), target.constData()) == 0 || errno == EEXIST)
            return true;
        return ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0
            || errno == EEXIST;
    };
    const bool linked = written && placed();
    ::unlink(temp.constData());
    return linked;
}

} // namespace

PasswordStore::PasswordStore(QString keyFolder) : m_keyFolder(std::move(keyFolder))
{}

QString PasswordStore::keyFile() const
{
    QString folder = m_keyFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Horavist");
    return folder + QLatin1Char('/') + QLatin1String(KeyFileName);
}

bool PasswordStore::isProtectedForm(const QString &stored)
{
    // The colon is part of the test: a value such as hvp1x is still taken for the older form.
    return stored.startsWith(Mark + QLatin1Char(':'));
}

QString PasswordStore::protect(const QString &password) const
{
    if (password.isEmpty())
        return {};
    initSodium();
    const QString file = keyFile();
    unsigned char key[crypto_secretbox_KEYBYTES];
    // A key file that exists but fails the checks is not replaced: createKey reports success for
    // it, the second openKey refuses it again, and protect throws.
    const bool haveKey = ensurePrivateFolder(QFileInfo(file).absolutePath())
        && (openKey(file, key) || (createKey(file) && openKey(file, key)));
    if (!haveKey) {
        sodium_memzero(key, sizeof key);
        throw Error(
            KeyUnavailable,
            QStringLiteral("Der Schlüssel für das gespeicherte Passwort ließ sich nicht anlegen oder lesen (%1).")
                .arg(file));
    }

    QByteArray clear = password.toUtf8();
    Wiped wipeClear(clear);
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    // A nonce must not repeat under one key, so each call draws a new one; the same password
    // sealed twice gives two different texts.
    randombytes_buf(nonce, sizeof nonce);
    // The sealed form is longer by the authentication tag of 16 bytes: 8 bytes of password give
    // 24.
    QByteArray sealed(qsizetype(crypto_secretbox_MACBYTES) + clear.size(), Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(sealed.data()),
                          reinterpret_cast<const unsigned char *>(clear.constData()), (unsigned long long)clear.size(),
                          nonce, key);
    sodium_memzero(key, sizeof key);

    // Base64 contains no colon, so recall can split at the colons and expect exactly three parts.
    return Mark + QLatin1Char(':')
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(nonce), sizeof nonce).toBase64())
        + QLatin1Char(':') + QString::fromLatin1(sealed.toBase64());
}

QString PasswordStore::recall(const QString &stored, unsigned char maskierung) const
{
    if (stored.isEmpty())
        return {};
    if (!isProtectedForm(stored)) {
        if (stored.size() > MaxLength)
            return {};
        return PasswortMaskieren(stored, maskierung);
    }

    const QStringList parts = stored.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return {};
    const auto nonceResult =
        QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto sealedResult =
        QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!nonceResult || !sealedResult)
        return {};
    const QByteArray *nonce = &nonceResult.decoded;
    const QByteArray *sealed = &sealedResult.decoded;
    // A sealed part shorter than the tag would give the clear buffer below a negative size.
    if (nonce->size() != crypto_secretbox_NONCEBYTES || sealed->size() < qsizetype(crypto_secretbox_MACBYTES))
        return {};

    try {
        initSodium();
    } catch (const Error &) {
        return {};
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!openKey(keyFile(), key)) {
        sodium_memzero(key, sizeof key);
        return {};
    }
    QByteArray clear(sealed->size() - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    Wiped wipeClear(clear);
    // A wrong key or a single changed byte fails the tag, and the result is then not 0.
    const int opened = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char *>(clear.data()), reinterpret_cast<const unsigned char *>(sealed->constData()),
        (unsigned long long)sealed->size(), reinterpret_cast<const unsigned char *>(nonce->constData()), key);
    sodium_memzero(key, sizeof key);
    if (opened != 0)
        return {};

    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString password = utf8.decode(clear);
    // Asked after the assignment, which is what runs the decoding. The length counts UTF-16 units,
    // not bytes.
    if (utf8.hasError() || password.size() > MaxLength)
        return {};
    return password;
}

} // namespace horavist
