/*
 * Tests how GetKeyValue reads a single registry value and which program StartSysInfo starts from
 * such values. FakeRegistry serves keys from a map, logs the queries and counts open handles. In
 * the start test, lambdas replace the file check and the program start, so each data row can fix
 * their results and compare what was read, what was started and whether the message came.
 */
#include "Registry.h"
#include "ScriptedMessageBoxes.h"
#include "SystemInfo.h"

#include <QtEndian>
#include <QtTest>
#include <map>

using namespace horavist;
using namespace horavist::test;

namespace {

// Keys by path, each with its values; records what was read and closed.
class FakeRegistry final : public Registry
{
public:
    // A path with an empty inner map is a key that can be opened but has no values.
    std::map<QString, std::map<QString, Value>> keys;
    // Entries have the form path@value name, in the order of the queries.
    QStringList queried;
    // Calls that opened a key minus calls that closed one; anything but 0 after a read means a
    // handle was left open.
    int open = 0;

    // Serves LocalMachine alone: any other root fails like a missing key, and a failed open
    // doesn't count as open.
    std::optional<Handle> openKey(Root root, const QString &keyPath) override
    {
        if (root != Root::LocalMachine || !keys.count(keyPath))
            return std::nullopt;
        paths.push_back(keyPath);
        ++open;
        // A handle is the position in paths counted from 1, so the first key opened gets 1 and
        // queryValue subtracts 1 to find its path. Closing removes no entry, so numbers are not
        // reused.
        return Handle(paths.size());
    }
    std::optional<Value> queryValue(Handle key, const QString &valueName) override
    {
        const QString &path = paths.at(key - 1);
        // Logged before the lookup, so that queries for missing values show up as well.
        queried << path + QLatin1Char('@') + valueName;
        const auto &values = keys.at(path);
        const auto it = values.find(valueName);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
    void closeKey(Handle) override { --open; }

private:
    std::vector<QString> paths;
};

// Makes a text value whose data includes the closing NUL, as Windows usually stores registry
// strings; GetKeyValue has to leave it out of its result.
Registry::Value text(const QByteArray &s)
{
    return {Registry::ValueType::Text, s + '\0'};
}

// The two places StartSysInfo looks in, in this order: PATH under MsInfo is the full path of the
// program, while MSINFO under Location is a folder to which the file name is still added.
const QString MsInfo = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString Location = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

} // namespace

class tst_SystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void getKeyValue_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("value");
        QByteArray dword(4, '\0');
        // 1000 is 0x3E8, stored as E8 03 00 00. Cutting zero bytes off the end, as is right for
        // text, would damage the number.
        qToLittleEndian<quint32>(1000, dword.data());
        // The length 16 counts the 15 characters and the NUL; without it QByteArray would stop
        // before the NUL and the row would test nothing new.
        QTest::newRow("text") << int(Registry::ValueType::Text) << QByteArray("C:\\MSINFO32.EXE\0", 16) << true
                              << "C:\\MSINFO32.EXE";
        QTest::newRow("text without NUL") << int(Registry::ValueType::Text) << QByteArray("abc") << true << "abc";
        QTest::newRow("double word ending in zero bytes")
            << int(Registry::ValueType::DoubleWord) << dword << true << "1000";
        // A value of another type counts as found, but its text stays empty.
        QTest::newRow("other type") << int(Registry::ValueType::Other) << QByteArray("xyz") << true << "";
        // Data that doesn't fit is reported as not found instead of being cut off.
        QTest::newRow("larger than the buffer")
            << int(Registry::ValueType::Text) << QByteArray(1025, 'a') << false << "";
    }
    void getKeyValue()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, found);
        QFETCH(QString, value);
        FakeRegistry registry;
        registry.keys[MsInfo][QStringLiteral("PATH")] = {Registry::ValueType(type), data};
        const KeyValue result = GetKeyValue(registry, Registry::Root::LocalMachine, MsInfo, QStringLiteral("PATH"));
        QCOMPARE(result.found, found);
        QCOMPARE(result.value, value);
        // The key must be closed after failed reads too, such as the one of 1025 bytes.
        QCOMPARE(registry.open, 0);
    }

    void missingKeyOrValue()
    {
        FakeRegistry registry;
        // operator[] creates the key without values: opening it works, and just the query for PATH
        // fails.
        registry.keys[MsInfo];
        QVERIFY(!GetKeyValue(registry, Registry::Root::LocalMachine, MsInfo, QStringLiteral("PATH")).found);
        QCOMPARE(registry.open, 0);
        QVERIFY(!GetKeyValue(registry, Registry::Root::LocalMachine, Location, QStringLiteral("MSINFO")).found);
        QVERIFY(!GetKeyValue(registry, Registry::Root::CurrentUser, MsInfo, QStringLiteral("PATH")).found);
    }

    // Which values are read, which path is started, and when the message comes.
    void startSysInfo_data()
    {
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("startWorks");
        QTest::addColumn<QStringList>("queried");
        QTest::addColumn<QString>("started");
        QTest::addColumn<bool>("message");
        const QString path = MsInfo + "@PATH", folder = Location + "@MSINFO";
        QTest::newRow("first value, second not read")
            << true << true << true << true << QStringList{path} << "C:\\Tools\\msinfo32.exe" << false;
        // The folder "C:\Shared" from the registry and the added file name give the path that is
        // started.
        QTest::newRow("second value and the file")
            << false << true << true << true << QStringList{path, folder} << "C:\\Shared\\MSINFO32.EXE" << false;
        QTest::newRow("second value, no file")
            << false << true << false << true << QStringList{path, folder} << "" << true;
        // After a refused start the message comes at once: the log holds PATH alone, so Location
        // isn't tried as a second choice.
        QTest::newRow("start refused") << true << false << true << false << QStringList{path}
                                       << "C:\\Tools\\msinfo32.exe" << true;
        QTest::newRow("nothing") << false << false << false << true << QStringList{path, folder} << "" << true;
    }
    void startSysInfo()
    {
        QFETCH(bool, withPath);
        QFETCH(bool, withFolder);
        QFETCH(bool, fileThere);
        QFETCH(bool, startWorks);
        QFETCH(QStringList, queried);
        QFETCH(QString, started);
        QFETCH(bool, message);

        FakeRegistry registry;
        // Both keys exist in every row, even without values. If one were missing, openKey would
        // fail and the attempt would leave no entry in queried.
        registry.keys[MsInfo];
        registry.keys[Location];
        if (withPath)
            registry.keys[MsInfo][QStringLiteral("PATH")] = text("C:\\Tools\\msinfo32.exe");
        if (withFolder)
            registry.keys[Location][QStringLiteral("MSINFO")] = text("C:\\Shared");
        ScriptedMessageBoxes messages;
        QString startedPath;
        SystemInfo info({&registry, &messages, [&](const QString &) { return fileThere; },
                         [&](const QString &p) {
                             // Noted before the result is returned, so a refused start can be
                             // checked as well.
                             startedPath = p;
                             return startWorks;
                         },
                         QStringLiteral("Horavist")});
        info.StartSysInfo();

        QCOMPARE(registry.queried, queried);
        QCOMPARE(startedPath, started);
        QCOMPARE(messages.shown.size(), message ? 1 : 0);
        if (message) {
            QCOMPARE(messages.shown.at(0).title, QStringLiteral("Horavist"));
            QCOMPARE(messages.shown.at(0).text, QStringLiteral("Systeminformationen sind momentan nicht verfügbar"));
            QCOMPARE(messages.shown.at(0).buttons, MessageButtons::Ok);
        }
    }

    void withoutARegistryTheMessageShows()
    {
        NoRegistry registry;
        ScriptedMessageBoxes messages;
        SystemInfo info({&registry, &messages, systemFileExists, systemStartProgram, QStringLiteral("Horavist")});
        info.StartSysInfo();
        QCOMPARE(messages.shown.size(), 1);
    }
};

QTEST_APPLESS_MAIN(tst_SystemInfo)
#include "tst_SystemInfo.moc"
