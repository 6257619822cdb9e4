#include "gtm/ReplicationLinks.h"

#include "gtm/ReplicationTls.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

// Heartbeat every second, so that a replica's confirmation (and a stop that waits for it) is prompt;
// a replica that is not reachable is tried again every second.
constexpr const char *connectParams = "-connectparams=5,500,1,0,1,60";

std::string sourceLog(const Database &db, const std::string &replica)
{
    return replicationFolder(db) + "/quelle-" + replica + ".log";
}
std::string receiverLog(const Database &db)
{
    return replicationFolder(db) + "/empfang.log";
}

// A source or receiver server with an end of the link: over TLS (GT.M's
// plug-in, the instance's certificate) unless the link is to be plain.
SubprocessResult startLinkServer(const Database &db, const ReplicationOptions &options, std::vector<std::string> args)
{
    if (options.plain)
        return mupip(db, args);
    args.insert(args.begin(), db.mupip());
    args.push_back(std::string("-tlsid=") + replicationTlsId);
    std::vector<std::string> env = replicationTlsEnvironment(db);
    SubprocessResult r = runProgram(args, {}, env);
    wipeEnvironment(env);
    return r;
}

volatile sig_atomic_t watchEnds = 0;
void endWatch(int)
{
    watchEnds = 1;
}

// The watch over the link ends, a process of its own for as long as serve
// runs. GT.M's source and receiver servers end when a TLS handshake fails (a
// peer with a certificate not trusted, or anyone who connects to the
// receiver's port and fails it): each is started again, at first after a
// second (a failure of the moment mends at once), then after twice as long up
// to a minute (a peer that keeps failing costs a handshake a minute), and the
// log says why each time.
[[noreturn]] void watchLinks(const Database &db, const ReplicationOptions &options)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close_range(3, ~0U, 0); // nothing of the listener's: its socket, its clients
    struct sigaction sa
    {};
    sa.sa_handler = endWatch;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGCHLD, SIG_DFL);
    std::vector<const ReplicaTarget *> links;
    if (options.replica())
        links.push_back(nullptr);
    for (const ReplicaTarget &t : options.replicateTo)
        links.push_back(&t);
    constexpr int firstWait = 1, longestWait = 60;
    struct State
    {
        int waitSeconds = firstWait;
        int waited = 0;
        bool down = false;
    };
    std::vector<State> states(links.size());
    constexpr int tick = 1;
    while (!watchEnds) {
        sleep(tick);
        for (size_t i = 0; i < links.size() && !watchEnds; ++i) {
            State &st = states[i];
            const ReplicaTarget *link = links[i];
            const std::string who = link ? "Replikat " + link->name : std::string("Empfang");
            if (!st.down) {
                if (linkAlive(db, link)) {
                    if (st.waitSeconds > firstWait && linkFailure(db, link).empty())
                        st.waitSeconds = firstWait; // it got through: a later failure is tried again soon
                    continue;
                }
                st.down = true;
                st.waited = 0;
                const std::string why = linkFailure(db, link);
                fprintf(stderr, "tavrimd: %s: Verbindung beendet%s%s; neuer Versuch in %d s\n", who.c_str(),
                        why.empty() ? "" : ": ", why.c_str(), st.waitSeconds);
                continue;
            }
            st.waited += tick;
            if (st.waited < st.waitSeconds)
                continue;
            if (startLink(db, options, link).exitCode == 0) {
                st.down = false;
                st.waitSeconds = std::min(st.waitSeconds * 2, longestWait);
            } else {
                st.waited = 0;
            }
        }
    }
    _exit(0);
}

} // namespace

std::string replicationFolder(const Database &db)
{
    return db.dir + "/replikation";
}

SubprocessResult mupip(const Database &db, std::vector<std::string> args)
{
    args.insert(args.begin(), db.mupip());
    return runProgram(args);
}

void requireSuccess(const SubprocessResult &r, const std::string &what)
{
    if (r.exitCode != 0)
        throw std::runtime_error(what + " fehlgeschlagen:\n" + r.out + r.err);
}

void checkLinkSecurity(const Database &db, const ReplicationOptions &options)
{
    if (options.plain)
        return;
    if (!tlsPluginInstalled(db))
        throw std::runtime_error("GT.M's TLS-Plug-in fehlt: " + db.dist
                                 + "/plugin/libgtmtls.so (Teil des Pakets tavrimd); ohne TLS nur mit "
                                   "--replication-plain");
    if (!hasReplicationTls(db))
        throw std::runtime_error("Die Replikation in " + db.dir
                                 + " hat noch kein Zertifikat: tavrimd replica init --db " + db.dir
                                 + " --name NAME (legt nur die TLS-Dateien an)");
}

const char *linkKind(const ReplicationOptions &options)
{
    return options.plain ? "unverschlüsselt (--replication-plain)" : "über TLS";
}

// One end of a link this instance starts: the receiver (target == nullptr) or
// the active source server for one replica.
SubprocessResult startLink(const Database &db, const ReplicationOptions &options, const ReplicaTarget *target)
{
    if (!target)
        return startLinkServer(db, options,
                               {"replicate", "-receiver", "-start",
                                "-listenport=" + std::to_string(options.replicationPort), poolSize,
                                "-log=" + receiverLog(db)});
    return startLinkServer(db, options,
                           {"replicate", "-source", "-start", "-rootprimary", "-instsecondary=" + target->name,
                            "-secondary=" + target->host + ":" + std::to_string(target->port), poolSize, connectParams,
                            "-log=" + sourceLog(db, target->name)});
}

bool linkAlive(const Database &db, const ReplicaTarget *target)
{
    if (!target)
        return mupip(db, {"replicate", "-receiver", "-checkhealth"}).exitCode == 0;
    return mupip(db, {"replicate", "-source", "-checkhealth", "-instsecondary=" + target->name}).exitCode == 0;
}

std::string linkFailure(const Database &db, const ReplicaTarget *target)
{
    return target ? tlsFailureInLog(sourceLog(db, target->name), LinkEnd::Source)
                  : tlsFailureInLog(receiverLog(db), LinkEnd::Receiver);
}

// A line per link whose last attempt TLS refused, from the link servers' logs.
std::string linkFailures(const Database &db, bool replica)
{
    std::string out;
    if (replica) {
        if (const std::string why = tlsFailureInLog(receiverLog(db), LinkEnd::Receiver); !why.empty())
            out += "Primärserver: Verbindung abgewiesen: " + why + "\n";
        return out;
    }
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(replicationFolder(db), ec)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("quelle-", 0) == 0 && file.size() > 11 && file.compare(file.size() - 4, 4, ".log") == 0)
            names.push_back(file.substr(7, file.size() - 11));
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
        if (name != passiveSlot)
            if (const std::string why = tlsFailureInLog(sourceLog(db, name), LinkEnd::Source); !why.empty())
                out += "Replikat " + name + ": Verbindung abgewiesen: " + why + "\n";
    return out;
}

// A link server that GT.M ended at once because the other end refused TLS (or
// spoke none) is left to watchLinks, which starts it again: one wrong peer does
// not keep this instance from serving. Any other failure stops the start.
void startOrLeaveToWatch(const Database &db, const ReplicationOptions &options, const ReplicaTarget *link,
                         const std::string &what)
{
    const SubprocessResult r = startLink(db, options, link);
    if (r.exitCode == 0)
        return;
    if (linkFailure(db, link).empty())
        requireSuccess(r, what);
    // watchLinks logs why, within a second.
}

pid_t startLinkWatch(const Database &db, const ReplicationOptions &options)
{
    const pid_t watch = fork();
    if (watch == 0)
        watchLinks(db, options);
    return watch;
}

void stopLinkWatch(pid_t watch)
{
    if (watch <= 0)
        return;
    kill(watch, SIGTERM);
    while (waitpid(watch, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace tavrimd
