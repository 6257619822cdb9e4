// The connection processes' signal filter on its own, in forked children: a
// signal to another process is refused unless it is 0 or SIGCONT, also when
// it is asked for through another system call ABI (i386's int 0x80, x32),
// whose call numbers differ from x86_64's.
#include "gtm/ExecGuard.h"

#include <QTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// i386's number for kill, the same on every i386 kernel.
constexpr long I386Kill = 37;

long killThroughInt80(pid_t pid, int sig)
{
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(I386Kill), "b"(long(pid)), "c"(long(sig)) : "memory");
    return result; // -errno on failure
}

// Runs how in a child that has the filter; its exit status says what it saw.
int inFilteredChild(const std::function<int()> &how)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!tavrimd::limitSignals())
            _exit(100);
        _exit(how());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace

class TavrimdSignalFilter : public QObject
{
    Q_OBJECT

    pid_t victim = 0;

private slots:
    void init()
    {
        victim = fork();
        if (victim == 0) {
            pause();
            _exit(0);
        }
    }
    void cleanup()
    {
        ::kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
    }

    void onlyProbeAndContinueReachOthers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("kill 0") << "kill" << 0 << true;
        QTest::newRow("kill SIGCONT") << "kill" << int(SIGCONT) << true;
        QTest::newRow("kill SIGTERM") << "kill" << int(SIGTERM) << false;
        QTest::newRow("i386 kill SIGTERM") << "int80" << int(SIGTERM) << false;
        QTest::newRow("x32 kill SIGTERM") << "x32" << int(SIGTERM) << false;
    }
    void onlyProbeAndContinueReachOthers()
    {
        QFETCH(QString, how);
        QFETCH(int, sig);
        QFETCH(bool, allowed);
        const pid_t target = victim;
        const int seen = inFilteredChild([&] {
            long r = 0;
            if (how == QLatin1String("kill"))
                r = ::kill(target, sig) == 0 ? 0 : -errno;
            else if (how == QLatin1String("int80"))
                r = killThroughInt80(target, sig);
            else
                r = syscall(__X32_SYSCALL_BIT | __NR_kill, target, sig) == 0 ? 0 : -errno;
            return r == 0 ? 0 : r == -EPERM ? 1 : 2;
        });
        QCOMPARE(seen, allowed ? 0 : 1);
        // The victim is still there (a refused SIGTERM did not reach it).
        QCOMPARE(::kill(victim, 0), 0);
        QCOMPARE(waitpid(victim, nullptr, WNOHANG), 0);
    }
};

QTEST_APPLESS_MAIN(TavrimdSignalFilter)
#include "tst_tavrimd_signalfilter.moc"
