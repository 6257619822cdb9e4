// The demo company's stamps: day totals as an attendance system computes
// them, and days that look like a retail company's weeks.

#include "admin/DemoCompany.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

using tavrimd::demoCompanyZwr;
using tavrimd::demoDayTotal;

namespace {

// "HH:MM" → minutes since midnight; "" → a missing stamp.
int minutes(const QString &clock)
{
    // Hours come from the first two characters and minutes from the two after the colon: "12:07"
    // gives 12 * 60 + 7 = 727. The -1 for an empty text is the same value dayTotal() puts into
    // unused slots.
    return clock.isEmpty() ? -1 : clock.left(2).toInt() * 60 + clock.mid(3, 2).toInt();
}

std::string fakeHash(const std::string &)
{
    // Constant and independent of the password, so two runs can be compared byte for byte.
    return "$argon2id$test";
}

// 18 December 2026, a Friday, at noon or the hour given.
std::time_t friday(int hour = 12)
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = hour;
    // A negative value lets mktime decide whether summer time applies; the hour is local time.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

class TavrimdDemo : public QObject
{
    Q_OBJECT

private slots:
    void dayTotal_data()
    {
        QTest::addColumn<QStringList>("stamps"); // S1, E1, ... S4, E4
        QTest::addColumn<QString>("total");
        QTest::newRow("six hours, no break due") << QStringList{"08:00", "14:00"} << "06:00";
        // 361 minutes of presence minus 30 leave 331, which rounds to 330, or 05:30.
        QTest::newRow("over six hours, 30 minutes off") << QStringList{"08:00", "14:01"} << "05:30";
        QTest::newRow("break taken between periods") << QStringList{"08:00", "12:00", "12:30", "17:00"} << "08:30";
        QTest::newRow("nine hours, 30 minutes off") << QStringList{"07:00", "16:00"} << "08:30";
        QTest::newRow("over nine hours, 45 minutes off") << QStringList{"07:00", "16:30"} << "08:45";
        // Two periods of 300 and 285 minutes make 585, over nine hours. Only 15 of the 45 minutes
        // were taken as a break, so 30 more come off: 555, or 09:15.
        QTest::newRow("short break is filled up to 45") << QStringList{"07:00", "12:00", "12:15", "17:00"} << "09:15";
        QTest::newRow("rounded down to the quarter") << QStringList{"08:00", "12:07"} << "04:00";
        QTest::newRow("rounded up to the quarter") << QStringList{"08:00", "12:08"} << "04:15";
        // The periods add up to 440 minutes and the gaps to 40, which covers the 30 due. 440
        // rounds to 435, or 07:15.
        QTest::newRow("four periods, breaks enough")
            << QStringList{"07:00", "09:00", "09:10", "11:00", "11:20", "13:00", "13:10", "15:00"} << "07:15";
        QTest::newRow("missing second stamp does not count") << QStringList{"08:00", "", "13:00", "15:00"} << "02:00";
        QTest::newRow("no stamps") << QStringList{} << "00:00";
    }

    void dayTotal()
    {
        QFETCH(QStringList, stamps);
        QFETCH(QString, total);
        // Rows may hold fewer than eight stamps, never more; the slots they leave stay at -1, a
        // missing stamp.
        int m[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        for (int i = 0; i < stamps.size(); ++i)
            m[i] = minutes(stamps[i]);
        QCOMPARE(QString::fromStdString(demoDayTotal(m)), total);
    }

    void todayOnlyTheArrivalOnceItsTimeHasCome_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("before anybody comes") << 5 << QStringList{};
        // The arrival's clock time is not fixed here: the pattern captures a value only if it is
        // "00:00", so node 001 appears bare while the day total 010 shows its zero.
        QTest::newRow("noon") << 12 << QStringList{"001", "010=\"00:00\""};
    }

    void todayOnlyTheArrivalOnceItsTimeHasCome()
    {
        QFETCH(int, hour);
        QFETCH(QStringList, nodes);
        static const QRegularExpression todays(
            QStringLiteral("^\\^PERS\\(1,1001,3,1261218,\"(\\d+)\"\\)(=\"00:00\")?"));
        QStringList found;
        for (const QString &line :
             QString::fromStdString(demoCompanyZwr(friday(hour), 1, "pw", fakeHash)).split(u'\n')) {
            const auto m = todays.match(line);
            if (m.hasMatch())
                found << m.captured(1) + m.captured(2);
        }
        QCOMPARE(found, nodes);
    }

    void weeksOfTheLastNinetyDays()
    {
        const std::string zwr = demoCompanyZwr(friday(), 1, "pw", fakeHash);
        QCOMPARE(demoCompanyZwr(friday(), 1, "pw", fakeHash), zwr);
        QVERIFY(demoCompanyZwr(friday(), 2, "pw", fakeHash) != zwr);
        QVERIFY(zwr.find("\"pw\"") == std::string::npos);

        // Stamps per personnel number and day: stamp number → clock text.
        static const QRegularExpression node(
            QStringLiteral("^\\^PERS\\(1,(\\d+),3,(\\d+),\"0(\\d\\d)\"\\)=\"(\\d\\d:\\d\\d)"));
        // Personnel number, then date key, then stamp number; toInt() turns the captured "10" of
        // node "010" into 10, the day total.
        QMap<QString, QMap<QString, QMap<int, QString>>> days;
        for (const QString &line : QString::fromStdString(zwr).split(u'\n', Qt::SkipEmptyParts)) {
            const auto m = node.match(line);
            if (m.hasMatch())
                days[m.captured(1)][m.captured(2)][m.captured(3).toInt()] = m.captured(4);
        }
        QCOMPARE(days.size(), 4);
        const QDate today(2026, 12, 18);
        int withMissingSecond = 0;
        for (const auto &person : days) {
            int weekdays = 0;
            for (QDate d = today.addDays(-89); d <= today; d = d.addDays(1)) {
                // The year since 1900 followed by month and day: 18 December 2026 becomes
                // "1261218".
                const QString key = QString::number(d.year() - 1900) + d.toString(QStringLiteral("MMdd"));
                // value() returns an empty map for a day without nodes, so weekends can be checked
                // without inserting anything.
                const auto day = person.value(key);
                if (d.dayOfWeek() >= 6) {
                    QVERIFY2(day.isEmpty(), qPrintable(key));
                    continue;
                }
                ++weekdays;
                QVERIFY2(day.contains(1) && day.contains(10), qPrintable(key));
                if (d == today)
                    continue; // arrived, nothing closed yet
                int periods = 0;
                bool missing = false;
                // Period p uses stamps 2p+1 and 2p+2, so p = 3 reads 7 and 8. An end without its
                // start fails; a start without its end counts as a missing second stamp.
                for (int p = 0; p < 4; ++p) {
                    if (!day.contains(2 * p + 1)) {
                        QVERIFY2(!day.contains(2 * p + 2), qPrintable(key));
                        continue;
                    }
                    ++periods;
                    missing = missing || !day.contains(2 * p + 2);
                }
                QVERIFY2(periods >= 1 && periods <= 4, qPrintable(key));
                withMissingSecond += missing;
                QCOMPARE(minutes(day.value(10)) % 15, 0);
            }
            // The 90 days run from Sunday 20 September to Friday 18 December: twelve full weeks
            // give 60 weekdays, the remaining Sunday to Friday five more.
            QCOMPARE(weekdays, 65);
        }
        // Counted over all four people, since a single person need not have such a day.
        QVERIFY(withMissingSecond > 0);
    }
};

QTEST_APPLESS_MAIN(TavrimdDemo)
#include "tst_tavrimd_demo.moc"
