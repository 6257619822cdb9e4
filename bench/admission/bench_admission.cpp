// Who gets in when it counts, measured against a running tavrimd on loopback
// (scripts/bench-admission starts it, on a demo database with staff logins
// PREFIX0001 and on, all with the demo user's password):
//
//   bench_admission shift PORT PASSWORD CLIENTS PREFIX
//     CLIENTS staff identify at the same moment, each with its own login;
//     a busy refusal or a failed connection is tried again after a growing,
//     jittered pause. Prints how many got in, the refused and failed
//     attempts, when the last one was in, and the goal 1.5 × CLIENTS × one
//     check ÷ cores (one Argon2id check timed here, with the server's limits).
//
//   bench_admission siege PORT PASSWORD ADDRESSES PREFIX
//     ADDRESSES addresses (127.0.0.2 and on) each hold as many as they may
//     of silent connections, ones dripping their handshake, ones dripping a
//     frame after the greeting (8 of each, opened anew when closed), and 4
//     looping wrong passwords; meanwhile 20 logins from 127.0.0.1 one after
//     another. Prints how many got in and the slowest.
//
// Bounded: every wait has a limit, the program ends by itself.

#include "Figures.h"
#include "WireClient.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <latch>
#include <random>
#include <sodium.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace horavist::bench;
using tavrim::wire::Message;

namespace {

constexpr int maxClients = 4000;
constexpr int maxAddresses = 250;

std::string staffLogin(const std::string &prefix, int i)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", i);
    return prefix + digits;
}

struct LoginResult
{
    bool identified = false;
    int refused = 0; // busy answers: to the greeting or the check
    int failed = 0;  // connections that broke off or got no answer
    double seconds = 0;
};

bool isBusy(const std::optional<Message> &m)
{
    return m
        && ((m->code == 'R' && !m->fields.empty() && m->fields[0] == tavrim::wire::refusedBusy)
            || (m->code == 'E' && m->fields.size() == 2 && m->fields[1].find("Zu viele") != std::string::npos));
}

// One identification as the program's client makes it, tried again on a
// busy refusal or a failed connection until `until`.
LoginResult identify(int port, const std::string &source, const std::string &login, const std::string &password,
                     SteadyClock::time_point until)
{
    LoginResult r;
    const auto begun = SteadyClock::now();
    std::minstd_rand random{std::random_device{}()};
    for (int pauseMs = 50; SteadyClock::now() < until; pauseMs = std::min(pauseMs * 2, 1000)) {
        WireClient c(port, source);
        std::optional<Message> m;
        if (c.handshake())
            m = c.ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}});
        if (m && m->code == '0') {
            m = c.ask(Message{'O', {"TR.ParPersEdv", "1||" + login}});
            if (m && m->code == '0' && m->fields.size() == 1)
                m = c.ask(Message{'C', {m->fields[0], "PasswortPruefen", password}});
            if (m && m->code == '0' && m->fields == std::vector<std::string>{"1"}) {
                r.identified = true;
                break;
            }
        }
        ++(isBusy(m) ? r.refused : r.failed);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs / 2 + int(random() % unsigned(pauseMs))));
    }
    r.seconds = std::chrono::duration<double>(SteadyClock::now() - begun).count();
    return r;
}

// Argon2id checks as the server makes them (the limits of tavrimd passwd):
// one alone (ms), and how many a second on all cores at once (the memory
// bandwidth of a shared machine can bound that well below cores ÷ one).
struct CheckTimes
{
    double oneMs = 0;
    double parallelPerSecond = 0;
};
CheckTimes checkTimes(unsigned cores)
{
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, "Probe", 5, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto t = SteadyClock::now();
        [[maybe_unused]] const int ok = crypto_pwhash_str_verify(hash, "Probe", 5);
        ms.push_back(microseconds(SteadyClock::now() - t) / 1000);
    }
    // In processes, as the server's checkers are (threads of one process would
    // queue for its memory map at every check's 64 MiB).
    const auto begun = SteadyClock::now();
    for (unsigned i = 0; i < cores; ++i)
        if (fork() == 0) {
            for (int k = 0; k < 4; ++k)
                [[maybe_unused]] const int ok = crypto_pwhash_str_verify(hash, "Probe", 5);
            _exit(0);
        }
    while (wait(nullptr) > 0) {
    }
    return {percentile(ms, 0.5), 4.0 * cores / std::chrono::duration<double>(SteadyClock::now() - begun).count()};
}

int shift(int port, const std::string &password, int clients, const std::string &prefix)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const CheckTimes checks = checkTimes(cores);
    const double checkMs = checks.oneMs;
    std::vector<LoginResult> results(static_cast<std::size_t>(clients));
    std::latch start(clients + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[std::size_t(i)] = identify(port, "127.0.0.1", staffLogin(prefix, i + 1), password,
                                               SteadyClock::now() + std::chrono::seconds(120));
        });
    start.arrive_and_wait();
    for (auto &t : threads)
        t.join();
    int identified = 0, refused = 0, failed = 0;
    std::vector<double> seconds;
    for (const LoginResult &r : results) {
        identified += r.identified;
        refused += r.refused;
        failed += r.failed;
        if (r.identified)
            seconds.push_back(r.seconds);
    }
    char what[120];
    std::snprintf(what, sizeof what, "Schichtbeginn: %d Anmeldungen zugleich", clients);
    row(what, "%d angemeldet, %d abgewiesen, %d abgebrochen", identified, refused, failed);
    row("  alle angemeldet nach", "%6.2f s  (Ziel 1,5 × %d × %.0f ms ÷ %u Kerne = %.2f s)",
        seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()), clients, checkMs, cores,
        1.5 * clients * checkMs / 1000 / cores);
    row("  Anmeldung p50 / p99", "%6.2f s / %.2f s", percentile(seconds, 0.5), percentile(seconds, 0.99));
    row("  Argon2id auf allen Kernen zugleich (hier gemessen)", "%6.0f/s, %d davon %.2f s", checks.parallelPerSecond,
        clients, clients / std::max(1.0, checks.parallelPerSecond));
    return identified == clients && refused == 0 ? 0 : 1;
}

// Connections from one address that hold a place without progress.
struct Holder
{
    enum Kind {
        Silent,
        SlowHandshake,
        SlowFrame
    } kind;
    std::string source;
    std::unique_ptr<WireClient> client;
    std::size_t sent = 0;
};

int siege(int port, const std::string &password, int addresses, const std::string &prefix)
{
    const std::string hello = clientHello();
    std::vector<Holder> holders;
    for (int a = 0; a < addresses; ++a)
        for (Holder::Kind kind : {Holder::Silent, Holder::SlowHandshake, Holder::SlowFrame})
            for (int i = 0; i < 8; ++i)
                holders.push_back(Holder{kind, "127.0.0." + std::to_string(2 + a), nullptr, 0});
    std::atomic<bool> stop = false;
    std::atomic<long> reopened = 0, wrongChecks = 0, busyChecks = 0;

    std::thread ticker([&] {
        while (!stop) {
            for (Holder &h : holders) {
                if (stop)
                    break;
                if (h.client && h.client->closedByServer())
                    h.client.reset();
                if (!h.client) {
                    h.client = std::make_unique<WireClient>(port, h.source, std::chrono::seconds(2));
                    h.sent = 0;
                    ++reopened;
                    if (h.kind == Holder::SlowFrame
                        && !(h.client->handshake()
                             && h.client->ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}})))
                        h.client.reset();
                } else if (h.kind == Holder::SlowHandshake) {
                    h.client->sendRaw(hello.substr(h.sent++ % hello.size(), 1));
                } else if (h.kind == Holder::SlowFrame) {
                    h.client->send(std::string(1, h.sent++ == 0 ? '\0' : 'x'));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    // Wrong passwords in a loop, each looper at a login of its own.
    std::vector<std::thread> loopers;
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < 4; ++i)
            loopers.emplace_back([&, a, i] {
                const std::string source = "127.0.0." + std::to_string(2 + a);
                const std::string login = staffLogin(prefix, 1 + (a * 4 + i) % 1000);
                while (!stop) {
                    WireClient c(port, source, std::chrono::seconds(12));
                    std::optional<Message> m;
                    if (c.handshake())
                        m = c.ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}});
                    if (m && m->code == '0')
                        m = c.ask(Message{'O', {"TR.ParPersEdv", "1||" + login}});
                    while (!stop && m && m->code == '0' && m->fields.size() == 1) {
                        const std::string handle = m->fields[0];
                        const auto check = c.ask(Message{'C', {handle, "PasswortPruefen", "Falsch"}});
                        if (!check)
                            break;
                        ++(check->code == '0' ? wrongChecks : busyChecks);
                    }
                    if (!stop)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });

    std::this_thread::sleep_for(std::chrono::seconds(4));
    std::vector<double> seconds;
    int identified = 0, refused = 0, failed = 0;
    for (int i = 0; i < 20; ++i) {
        const LoginResult r =
            identify(port, "127.0.0.1", "DEMO", password, SteadyClock::now() + std::chrono::seconds(20));
        identified += r.identified;
        refused += r.refused;
        failed += r.failed;
        seconds.push_back(r.seconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    stop = true;
    ticker.join();
    for (auto &t : loopers)
        t.join();
    char what[120];
    std::snprintf(what, sizeof what, "Belagerung: %d Adressen, je 8 still/Handshake/Rahmen + 4 falsch", addresses);
    row(what, "%ld neu geöffnet, %ld falsche Passwörter geprüft, %ld abgewiesen", long(reopened), long(wrongChecks),
        long(busyChecks));
    row("  Anmeldungen von 127.0.0.1 (20 nacheinander)", "%d von 20, langsamste %.2f s (Ziel ≤ 2 s), p50 %.2f s",
        identified, seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()), percentile(seconds, 0.5));
    row("  ihre Versuche abgewiesen / abgebrochen", "%d / %d", refused, failed);
    std::string each;
    for (double t : seconds)
        each += std::to_string(int(t * 1000)) + " ";
    row("  die 20 Anmeldungen (ms)", "%s", each.c_str());
    return identified == 20 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6 || sodium_init() < 0) {
        std::fprintf(stderr, "Aufruf: bench_admission shift|siege PORT PASSWORT ANZAHL PRÄFIX\n");
        return 2;
    }
    // A server that resets a connection must not end the measurement (OpenSSL writes with write()).
    signal(SIGPIPE, SIG_IGN);
    // Many connections at once: as many descriptors as the system lets this process have.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const std::string mode = argv[1], password = argv[3], prefix = argv[5];
    const int port = std::atoi(argv[2]);
    if (mode == "shift")
        return shift(port, password, std::clamp(std::atoi(argv[4]), 1, maxClients), prefix);
    if (mode == "siege")
        return siege(port, password, std::clamp(std::atoi(argv[4]), 1, maxAddresses), prefix);
    std::fprintf(stderr, "Unbekannte Messung %s\n", mode.c_str());
    return 2;
}
