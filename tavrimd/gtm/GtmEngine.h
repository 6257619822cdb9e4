#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace tavrimd {

// A GT.M error: its number (first piece of $ZSTATUS) and its text without
// the location inside our own routines.
struct MError
{
    long long number = 0;
    std::string text;
};

// The GT.M runtime of this process, reached through call-ins. Only one per
// process, started after the fork in a connection process (or in a one-shot
// command such as passwd). What M writes to $PRINCIPAL is captured: fd 1
// points at an in-memory file, so this process must not use stdout itself.
class GtmEngine
{
public:
    // Throws std::runtime_error when GT.M cannot be started.
    explicit GtmEngine(bool captureOutput);
    ~GtmEngine();
    GtmEngine(const GtmEngine &) = delete;
    GtmEngine &operator=(const GtmEngine &) = delete;

    // Runs one M line; its output in `output`. False with `error` set when M
    // raised an error (the output written before it is kept). A line that
    // switches off its own $ZTIMEOUT and keeps running is ended together with
    // this process a few seconds after the limit (SIGTERM, which GT.M takes as
    // a clean halt), so it cannot hold a licence for ever. What the line
    // updated is in the journal on disk when this returns; a TSTART without
    // argument in it runs as a restartable one (see RestartableLine.h). Output beyond
    // maxOutput bytes is thrown away while the line writes it (never held in
    // memory); tooLarge then tells so and output is empty.
    bool xecute(const std::string &line, int timeoutSeconds, size_t maxOutput, std::string &output, bool &tooLarge,
                MError &error);

    // The program's stamp query line for these values (digits, the date
    // perhaps with "-", the stamp number "001".."010"), through a compiled
    // routine: what the line would write, or false with `error` as xecute
    // gives it. The same line limit; no code of the client runs, so neither
    // the output capture nor the watchdog is needed.
    bool stampQuery(const std::string &firma, const std::string &personalNr, const std::string &date,
                    const std::string &stampNr, int timeoutSeconds, std::string &value, MError &error);

    // The line limit that stamp queries share runs on between requests, so
    // that a client sending line after line does not pay for setting it twice
    // a line. It must not strike while the connection waits: before a wait
    // that may last beyond quietUntil(), stopLineLimit() switches it off.
    std::optional<std::chrono::steady_clock::time_point> quietUntil() const;
    void stopLineLimit();

    // The client's context: the locals FIRMA, FIL (numbers) and PERSONAL.
    void setContext(const std::string &firma, const std::string &filiale, const std::string &personal);

    // $DATA of global(firma,key); global is one of the server's fixed names.
    int record(const char *global, const std::string &firma, const std::string &key);
    // The node global(firma,key,prop); false when it holds no value.
    bool get(const char *global, const std::string &firma, const std::string &key, const std::string &prop,
             std::string &value);
    void put(const char *global, const std::string &firma, const std::string &key, const std::string &prop,
             const std::string &value);

private:
    bool xecuteLine(const std::string &line, int timeoutSeconds, size_t maxOutput, std::string &output, bool &tooLarge,
                    MError &error);
    std::string takeOutput(size_t maxOutput, bool &tooLarge); // maxOutput 0: no limit
    [[noreturn]] void throwLastError();
    void armWatchdog(int seconds);
    void watchOutput(size_t maxOutput); // 0: stop watching
    void outputWatcher();

    int m_outputFd = -1;
    timer_t m_watchdog{}; // made at the first timed line
    bool m_haveWatchdog = false;
    // The line limit that stamp queries share ($ZTIMEOUT set once, not twice
    // a line: each setting costs GT.M timer and signal-mask calls), renewed
    // when it was set a second ago, so that a query has at least its limit and
    // at most a second more.
    bool m_batchTimer = false;
    int m_batchTimerSeconds = 0;
    std::chrono::steady_clock::time_point m_batchTimerSet{};
    std::string m_buffer;

    // A thread of its own keeps the output file within its limit while a
    // line runs (M's WRITE cannot be stopped from inside GT.M's write path).
    std::thread m_watcher;
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    size_t m_watchLimit = 0;    // guarded by m_watchMutex; 0 while no line runs
    bool m_watcherQuit = false; // guarded by m_watchMutex
    std::atomic<bool> m_overflow{false};
};

// The error a call-in raised, as thrown by record/get/put.
struct GtmCallError : std::runtime_error
{
    explicit GtmCallError(MError e) : std::runtime_error(e.text), error(std::move(e)) {}
    MError error;
};

// Parses "$ZSTATUS" text: number, location, message → number and message.
MError parseZstatus(const std::string &zstatus);

} // namespace tavrimd
