// What an M line can read of its own connection process's memory: an
// administrator's line (--xecute-group) walks every readable mapping of
// /proc/self/maps with $ZPEEK, as an attacker would, looking for the server's
// TLS private key and for a password hash.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QFile>
#include <algorithm>
#include <QtTest>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

using horavist::TcpClientFactory;
using horavist::test::identify;
using horavist::test::TavrimdServer;

namespace {

constexpr int ScanGroup = 8;
const QString ScanLogin = QStringLiteral("PEEKER");
const QString ScanPassword = QStringLiteral("Peek-8-Test");

// The byte strings a key leaves in memory: the private scalar as DER and PEM
// decode it (big-endian) and as a BIGNUM holds it on this machine (its 64-bit
// words least significant first: the whole string byte-reversed).
struct KeyBytes
{
    QByteArray scalar;   // big-endian
    QByteArray reversed; // little-endian
    QByteArray publicX;  // the public point's x coordinate, which the certificate holds (a control)
};

KeyBytes keyBytes(const QString &pemFile)
{
    KeyBytes k;
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly))
        return k;
    const QByteArray pem = f.readAll();
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    BIGNUM *priv = nullptr, *x = nullptr;
    if (key && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &priv) == 1
        && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1) {
        k.scalar.resize(32);
        BN_bn2binpad(priv, reinterpret_cast<unsigned char *>(k.scalar.data()), 32);
        k.reversed = k.scalar;
        std::reverse(k.reversed.begin(), k.reversed.end());
        k.publicX.resize(32);
        BN_bn2binpad(x, reinterpret_cast<unsigned char *>(k.publicX.data()), 32);
    }
    BN_clear_free(priv);
    BN_free(x);
    EVP_PKEY_free(key);
    return k;
}

QString mChars(const QByteArray &bytes)
{
    QStringList codes;
    for (const char c : bytes)
        codes << QString::number(static_cast<unsigned char>(c));
    return QStringLiteral("$C(%1)").arg(codes.join(QLatin1Char(',')));
}

// The readable mappings of the connection process (but the kernel's clock pages
// [vvar*] and [vsyscall], no memory of the process) as "START SIZE NAME" (START hex, SIZE decimal), from its
// /proc/PID/maps: what a line reading /proc/self/maps gets.
QStringList readableMappings(horavist::ServerObject &windows)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(windows.Xecute(QStringLiteral("W $J"))));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList mappings;
    for (const QByteArray &raw : maps.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 2 || !fields[1].startsWith(QLatin1Char('r')) || line.contains(QLatin1String("[vvar"))
            || line.contains(QLatin1String("[vsyscall]")))
            continue;
        const QStringList range = fields[0].split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const qulonglong start = range.value(0).toULongLong(&ok1, 16), end = range.value(1).toULongLong(&ok2, 16);
        if (ok1 && ok2 && end > start)
            mappings << QStringLiteral("%1 %2 %3").arg(range[0]).arg(end - start).arg(fields.value(5));
    }
    return mappings;
}

// A line that reads one mapping with $ZPEEK in chunks overlapping by 31 bytes
// and writes the bytes it read, then for each place where one of the prefixes
// P(K) stands "K:" and the 32 bytes there as hex.
QString peekLine(const QString &mapping)
{
    const QString start = mapping.section(QLatin1Char(' '), 0, 0), size = mapping.section(QLatin1Char(' '), 1, 1);
    return QStringLiteral(
               "S R=\"\",N=0,S=\"%1\",Z=%2,D=\"0123456789abcdef\" "
               "F O=0:65536:Z-1 S C=$ZPEEK(\"PEEK:0x\"_S,O,$S(Z-O>65567:65567,1:Z-O)),N=N+$S(Z-O>65536:65536,1:Z-O) "
               "F K=0:1 Q:'$D(P(K))  S X=0 F  S X=$F(C,P(K),X) Q:'X  I X-9<65536,$L(R)<60000 "
               "S H=$ZPEEK(\"PEEK:0x\"_S,O+X-9,$S(Z-(O+X-9)<32:Z-(O+X-9),1:32)) S R=R_\" \"_K_\":\" "
               "F J=1:1:$L(H) S R=R_$E(D,$A(H,J)\\16+1)_$E(D,$A(H,J)#16+1)")
        .arg(start, size);
}

// Sets the prefixes the walk looks for: only 8 bytes of each string enter the
// process (a whole key in a local would stand in the string pool).
QString prefixLine(const QList<QByteArray> &strings)
{
    QStringList p;
    for (int i = 0; i < strings.size(); ++i)
        p << QStringLiteral("P(%1)=%2").arg(i).arg(mChars(strings[i].left(8)));
    return QStringLiteral("K P S ") + p.join(QLatin1Char(','));
}

QString hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex());
}

} // namespace

class TavrimdKeyScan : public QObject
{
    Q_OBJECT

    TavrimdServer server;

private slots:
    void initTestCase()
    {
        server.addUser(QStringLiteral("1"), ScanLogin, QStringLiteral("8888"), ScanGroup, ScanPassword);
        server.setXecuteGroup(ScanGroup);
        server.setLineTimeout(120);
        QVERIFY(server.start());
    }

    // The walk finds the certificate's public key (it reads what is there) but
    // no byte string of the private key, in either order.
    void noMappingOfAConnectionProcessHoldsTheTlsKeyOrAHash()
    {
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer reserves terabytes of shadow memory that no walk can read; the
        // ordinary build runs this test.
        QSKIP("not under AddressSanitizer");
#endif
        const KeyBytes key = keyBytes(server.dbDir() + QStringLiteral("/tls/key.pem"));
        QCOMPARE(key.scalar.size(), 32);
        TcpClientFactory connection;
        QVERIFY(connection.Connect(server.connectionText()));
        QVERIFY(identify(connection, QStringLiteral("1"), ScanLogin, ScanPassword));
        const auto windows = connection.New(QStringLiteral("TR.Windows"));
        // The user's own password hash (its last 32 characters: the digest in base64) is the checker's alone.
        QByteArray hash;
        for (const QByteArray &node : server.extract().toUtf8().split('\n'))
            if (node.contains(ScanLogin.toUtf8()) && node.contains("PasswortHash"))
                hash = node.mid(node.lastIndexOf('$') + 1).chopped(1).right(32);
        QCOMPARE(hash.size(), 32);
        windows->Xecute(prefixLine({key.scalar, key.reversed, key.publicX, hash}));
        qint64 scanned = 0;
        QStringList found;
        const QStringList mappings = readableMappings(*windows);
        QStringList unreadable;
        for (const QString &mapping : mappings) {
            try {
                windows->Xecute(peekLine(mapping));
            } catch (const horavist::Error &) {
                unreadable << mapping;
                continue;
            }
            scanned += windows->Xecute(QStringLiteral("W N")).toLongLong();
            found << windows->Xecute(QStringLiteral("W R")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        qInfo("%d mappings, %lld bytes scanned, %lld places of a prefix", int(mappings.size()), scanned,
              qint64(found.size()));
        QVERIFY2(unreadable.isEmpty(), qPrintable(QStringLiteral("not read: ") + unreadable.join(QLatin1String(", "))));
        QVERIFY2(scanned > 4 * 1024 * 1024, "the walk read hardly anything");
        QVERIFY2(found.contains(QStringLiteral("2:") + hex(key.publicX)), "the walk does not find the public key");
        QVERIFY2(!found.contains(QStringLiteral("0:") + hex(key.scalar)), "the private key stands in memory");
        QVERIFY2(!found.contains(QStringLiteral("3:") + hex(hash)), "a password hash stands in memory");
        QVERIFY2(!found.contains(QStringLiteral("1:") + hex(key.reversed)),
                 "the private key stands in memory, byte-reversed");
    }
};

QTEST_GUILESS_MAIN(TavrimdKeyScan)
#include "tst_tavrimd_keyscan.moc"
