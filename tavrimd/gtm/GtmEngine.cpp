/*
 * Runs GT.M inside this process and turns call-ins into C++ calls that give back values, captured
 * output and parsed errors. A line given to xecute passes through xecuteLine, which arms the
 * watchdog and the output watcher, calls M, stops both and collects the output; xecute then
 * hardens the journal. Stamp queries skip that machinery and share one M-side time limit, which
 * xecuteLine marks as gone because a line sets its own. Results from M arrive in the single
 * m_buffer, so each must be copied out before the next call-in.
 */
#include "gtm/GtmEngine.h"

#include "gtm/Durability.h"
#include "gtm/RestartableLine.h"
#include "gtm/ReplicaRefusal.h"

#include "gtm/GtmCallIn.h"

#include "WireErrors.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrimd {

namespace {

// Room for the largest value GT.M can hold (1 MiB) and some.
constexpr size_t valueCapacity = 1 << 21;
// How long after its $ZTIMEOUT a line that got round it may still run.
constexpr int watchdogGraceSeconds = 5;

CallIn ciInit("init"), ciXec("xec"), ciClean("clean"), ciRec("rec"), ciGet("get"), ciPut("put"), ciCtx("ctx"),
    ciStamp("stamp"), ciTimer("timer");
// How often the output watcher looks at the output file's size while a line runs.
constexpr auto outputCheckInterval = std::chrono::milliseconds(2);

// Borrows the string's bytes without copying, so the string must outlive the call-in. The length
// travels along, so zero bytes inside a value do not end it.
gtm_string_t in(const std::string &s)
{
    gtm_string_t r;
    r.address = const_cast<char *>(s.data());
    r.length = gtm_long_t(s.size());
    return r;
}

} // namespace

// Splits at the first two commas only: "150373210,xec+2^abc,%GTM-E-X, more text" gives number
// 150373210 and text "%GTM-E-X, more text", later commas kept. With fewer than two commas the
// whole string becomes the text, and without leading digits the number is 0.
MError parseZstatus(const std::string &zstatus)
{
    MError e;
    e.number = std::strtoll(zstatus.c_str(), nullptr, 10);
    const size_t first = zstatus.find(',');
    const size_t second = first == std::string::npos ? first : zstatus.find(',', first + 1);
    e.text = explainReplicaRefusal(second == std::string::npos ? zstatus : zstatus.substr(second + 1));
    return e;
}

GtmEngine::GtmEngine(bool captureOutput)
{
    if (captureOutput) {
        // $PRINCIPAL output goes to an in-memory file that we read after each call.
        const int fd = memfd_create("tavrimd-output", MFD_CLOEXEC);
        // Done before gtm_init, so GT.M starts with fd 1 already pointing at the file.
        if (fd < 0 || dup2(fd, 1) < 0)
            throw std::runtime_error(std::string("memfd: ") + strerror(errno));
        close(fd);
        m_outputFd = 1;
    }
    if (gtm_init() != 0) {
        char msg[2048] = {0};
        gtm_zstatus(msg, sizeof msg - 1);
        throw std::runtime_error(std::string("GT.M kann nicht gestartet werden: ") + msg);
    }
    if (gtm_cip(&ciInit.descriptor) != 0)
        throwLastError();
    // Sized once and reused as the receiving area of xecuteLine, stampQuery and get.
    m_buffer.resize(valueCapacity);
}

// The quit flag is set under the mutex so the watcher cannot miss it between its check and its
// wait. The join has to come before the members go, as destroying a joinable std::thread ends the
// process. The watchdog is deleted before gtm_exit so that it cannot fire during GT.M's shutdown.
GtmEngine::~GtmEngine()
{
    if (m_watcher.joinable()) {
        {
            std::lock_guard lock(m_watchMutex);
            m_watcherQuit = true;
        }
        m_watchWake.notify_all();
        m_watcher.join();
    }
    if (m_haveWatchdog)
        timer_delete(m_watchdog);
    gtm_exit();
}

// Not SIGALRM: GT.M runs its own timers ($ZTIMEOUT, HANG) on that signal.
void GtmEngine::armWatchdog(int seconds)
{
    if (!m_haveWatchdog) {
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGTERM;
        if (timer_create(CLOCK_MONOTONIC, &ev, &m_watchdog) != 0)
            throw std::runtime_error(std::string("timer_create: ") + strerror(errno));
        m_haveWatchdog = true;
    }
    // The zero interval makes the timer strike once. Zero seconds disarms it, which is how
    // xecuteLine calls it off; a limit of 30 arrives here as 35.
    itimerspec when{};
    when.it_value.tv_sec = seconds;
    if (timer_settime(m_watchdog, 0, &when, nullptr) != 0)
        throw std::runtime_error(std::string("timer_settime: ") + strerror(errno));
}

// Call it directly after the failed call-in, before another one can replace the error text.
void GtmEngine::throwLastError()
{
    char msg[4096] = {0};
    gtm_zstatus(msg, sizeof msg - 1);
    throw GtmCallError(parseZstatus(msg));
}

// Holds the mutex except while waiting, so checking and cutting the file happen as one step for
// watchOutput. With limit 0 it sleeps until notified, otherwise it looks again at each interval.
void GtmEngine::outputWatcher()
{
    std::unique_lock lock(m_watchMutex);
    while (!m_watcherQuit) {
        if (m_watchLimit == 0) {
            m_watchWake.wait(lock);
            continue;
        }
        struct stat st
        {};
        if (fstat(m_outputFd, &st) == 0 && size_t(st.st_size) > m_watchLimit) {
            // Cutting the file to nothing frees its memory; M writes on at its
            // offset into a file with a hole, which costs no memory.
            m_overflow = true;
            [[maybe_unused]] const int r = ftruncate(m_outputFd, 0);
        }
        m_watchWake.wait_for(lock, outputCheckInterval);
    }
}

void GtmEngine::watchOutput(size_t maxOutput)
{
    if (m_outputFd < 0)
        return;
    if (maxOutput > 0 && !m_watcher.joinable()) {
        // The thread takes no signals: GT.M's handlers expect its own thread.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        m_watcher = std::thread([this] { outputWatcher(); });
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    {
        // Once the limit is 0 and this lock released, the watcher cuts nothing more, so takeOutput
        // can read the file undisturbed.
        std::lock_guard lock(m_watchMutex);
        m_watchLimit = maxOutput;
    }
    m_watchWake.notify_all();
}

std::string GtmEngine::takeOutput(size_t maxOutput, bool &tooLarge)
{
    tooLarge = false;
    if (m_outputFd < 0)
        return {};
    std::string out;
    // The write offset, not the file size, tells how much M wrote: it stays put when the watcher
    // cuts the file.
    const off_t size = lseek(m_outputFd, 0, SEEK_CUR);
    // The exchange stands first so that the flag is cleared on each call. Exactly maxOutput bytes
    // still pass.
    tooLarge = m_overflow.exchange(false) || (maxOutput > 0 && size > off_t(maxOutput));
    if (size > 0 && !tooLarge) {
        out.resize(size_t(size));
        ssize_t done = 0;
        while (done < size) {
            const ssize_t r = pread(m_outputFd, out.data() + done, size_t(size - done), done);
            if (r <= 0)
                break;
            done += r;
        }
        out.resize(size_t(done));
    }
    // Both are needed: with the size alone reset, the next line would write at the old offset and
    // its output would begin with a hole of zero bytes.
    if (ftruncate(m_outputFd, 0) != 0 || lseek(m_outputFd, 0, SEEK_SET) != 0)
        throw std::runtime_error("Ausgabe kann nicht zurückgesetzt werden");
    return out;
}

bool GtmEngine::xecute(const std::string &line, int timeoutSeconds, size_t maxOutput, std::string &output,
                       bool &tooLarge, MError &error)
{
    // Runs the line and makes what it wrote durable before anyone hears of it.
    const bool ran = xecuteLine(withRestartableTransactions(line), timeoutSeconds, maxOutput, output, tooLarge, error);
    MError hardening;
    // Runs after a failed line too, since it may have updated globals before its error. A
    // hardening failure replaces the line's own result.
    if (!JournalHardening().hardenNewWrites(hardening)) {
        error = hardening;
        return false;
    }
    return ran;
}

bool GtmEngine::xecuteLine(const std::string &line, int timeoutSeconds, size_t maxOutput, std::string &output,
                           bool &tooLarge, MError &error)
{
    gtm_string_t lineArg = in(line);
    gtm_string_t err;
    err.address = m_buffer.data();
    err.length = gtm_long_t(m_buffer.size());
    gtm_int_t ran = 0;
    // XEC sets the line's own limit and switches it off after the line.
    m_batchTimer = false;
    if (timeoutSeconds > 0)
        armWatchdog(timeoutSeconds + watchdogGraceSeconds);
    // Cleared before the watcher gets its limit, so an overflow it reports belongs to this line.
    m_overflow = false;
    watchOutput(maxOutput);
    const int status = gtm_cip(&ciXec.descriptor, &ran, &lineArg, gtm_int_t(timeoutSeconds), &err);
    if (timeoutSeconds > 0)
        armWatchdog(0);
    watchOutput(0);
    output = takeOutput(maxOutput, tooLarge);
    if (status == 0 && ran == 1)
        return true;
    // 1 means the line ended normally, 2 that the wrapper caught an error and put its text into
    // err. Other values, or a length outside the buffer, are handled below as a line that left the
    // wrapper.
    if (status == 0 && ran == 2 && err.length >= 0 && size_t(err.length) < m_buffer.size()) {
        error = parseZstatus(std::string(err.address, size_t(err.length)));
        return false;
    }
    // The line got past our error trap (its own $ZTRAP, a ZGOTO out of the
    // wrapper): put the process back in order for the next line.
    if (status != 0) {
        // Fetched before the clean call-in, which could change the error status.
        char msg[4096] = {0};
        gtm_zstatus(msg, sizeof msg - 1);
        error = parseZstatus(msg);
    } else {
        error = MError{tavrim::wire::errors::LineLeftWrapper,
                       "%TAVRIM-E-ZGOTO, Die Zeile hat den Aufrufrahmen des Servers verlassen"};
    }
    gtm_cip(&ciClean.descriptor);
    bool ignored = false;
    // Drops whatever was written during the clean-up, so it does not show up in the next line's
    // output.
    takeOutput(0, ignored);
    return false;
}

bool GtmEngine::stampQuery(const std::string &firma, const std::string &personalNr, const std::string &date,
                           const std::string &stampNr, int timeoutSeconds, std::string &value, MError &error)
{
    gtm_string_t f = in(firma), p = in(personalNr), d = in(date), n = in(stampNr);
    gtm_string_t v;
    v.address = m_buffer.data();
    v.length = gtm_long_t(m_buffer.size());
    if (timeoutSeconds > 0) {
        const auto now = std::chrono::steady_clock::now();
        // With a limit of 30, a renewal sets 31 seconds; a query 0.9 seconds later reuses it and
        // still has 30.1.
        if (!m_batchTimer || now - m_batchTimerSet >= std::chrono::seconds(1)) {
            // Renewed after at most a second: one second more than the limit.
            gtm_int_t limit = gtm_int_t(m_batchTimer ? timeoutSeconds + 1 : timeoutSeconds);
            if (gtm_cip(&ciTimer.descriptor, limit) != 0)
                throwLastError();
            // Recorded only after the call-in succeeded, so a throw does not leave a limit noted
            // that was never set.
            m_batchTimer = true;
            m_batchTimerSeconds = int(limit);
            m_batchTimerSet = now;
        }
    }
    if (gtm_cip(&ciStamp.descriptor, &f, &p, &d, &n, gtm_int_t(0), &v) == 0) {
        value.assign(v.address, size_t(v.length));
        return true;
    }
    char msg[4096] = {0};
    gtm_zstatus(msg, sizeof msg - 1);
    error = parseZstatus(msg);
    gtm_cip(&ciClean.descriptor); // switches the limit off too
    m_batchTimer = false;
    return false;
}

std::optional<std::chrono::steady_clock::time_point> GtmEngine::quietUntil() const
{
    // No shared limit is running, so the caller may wait as long as it likes. Otherwise a limit of
    // 31 seconds set at second 10 gives 40.5.
    if (!m_batchTimer)
        return std::nullopt;
    // Half a second before it would strike.
    return m_batchTimerSet + std::chrono::seconds(m_batchTimerSeconds) - std::chrono::milliseconds(500);
}

void GtmEngine::stopLineLimit()
{
    if (!m_batchTimer)
        return;
    // Cleared before the call-in: even if that throws, the next stamp query sets a fresh limit.
    m_batchTimer = false;
    gtm_int_t off = -1;
    if (gtm_cip(&ciTimer.descriptor, off) != 0)
        throwLastError();
}

void GtmEngine::setContext(const std::string &firma, const std::string &filiale, const std::string &personal)
{
    gtm_string_t f = in(firma), l = in(filiale), p = in(personal);
    if (gtm_cip(&ciCtx.descriptor, &f, &l, &p) != 0)
        throwLastError();
}

// $DATA gives 0 for nothing there, 1 for a value, 10 for descendants only and 11 for both.
int GtmEngine::record(const char *global, const std::string &firma, const std::string &key)
{
    gtm_int_t result = 0;
    gtm_string_t f = in(firma), k = in(key);
    if (gtm_cip(&ciRec.descriptor, &result, global, &f, &k) != 0)
        throwLastError();
    return int(result);
}

bool GtmEngine::get(const char *global, const std::string &firma, const std::string &key, const std::string &prop,
                    std::string &value)
{
    gtm_int_t result = 0;
    gtm_string_t f = in(firma), k = in(key), p = in(prop);
    gtm_string_t v;
    v.address = m_buffer.data();
    v.length = gtm_long_t(m_buffer.size());
    if (gtm_cip(&ciGet.descriptor, &result, global, &f, &k, &p, &v) != 0)
        throwLastError();
    // Assigned even when the result is false, so only the return value tells a missing node from
    // an empty one.
    value.assign(v.address, size_t(v.length));
    return result != 0;
}

// An error raised in M comes back as a GtmCallError, not as a return value.
void GtmEngine::put(const char *global, const std::string &firma, const std::string &key, const std::string &prop,
                    const std::string &value)
{
    gtm_string_t f = in(firma), k = in(key), p = in(prop), v = in(value);
    if (gtm_cip(&ciPut.descriptor, global, &f, &k, &p, &v) != 0)
        throwLastError();
}

} // namespace tavrimd
