#include "gtm/Replication.h"

#include "gtm/ReplicationTls.h"
#include "gtm/Subprocess.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

// The journal pool's source server without a target: it keeps the pool that
// updates need, and says whether this instance takes updates at all.
constexpr const char *passiveSlot = "passiv";
constexpr const char *poolSize = "-buffsize=8388608";
// Heartbeat every second, so that a replica's confirmation (and a stop that waits for it) is prompt;
// a replica that is not reachable is tried again every second.
constexpr const char *connectParams = "-connectparams=5,500,1,0,1,60";

std::string instanceFile(const Database &db)
{
    return db.dir + "/tavrim.repl";
}
std::string replicationDir(const Database &db)
{
    return db.dir + "/replikation";
}
std::string roleFile(const Database &db)
{
    return replicationDir(db) + "/rolle";
}
std::string sourceLog(const Database &db, const std::string &replica)
{
    return replicationDir(db) + "/quelle-" + replica + ".log";
}
std::string receiverLog(const Database &db)
{
    return replicationDir(db) + "/empfang.log";
}

void check(const SubprocessResult &r, const std::string &what)
{
    if (r.exitCode != 0)
        throw std::runtime_error(what + " fehlgeschlagen:\n" + r.out + r.err);
}

SubprocessResult mupip(const Database &db, std::vector<std::string> args)
{
    args.insert(args.begin(), db.mupip());
    return runProgram(args);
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

// Before any helper starts: TLS needs the plug-in and the instance's files.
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

void writeRole(const Database &db, Role role)
{
    std::ofstream out(roleFile(db), std::ios::trunc);
    out << (role == Role::Primary ? "primary" : "replica") << "\n";
    if (!out)
        throw std::runtime_error("Kann " + roleFile(db) + " nicht schreiben");
}

bool validName(const std::string &name)
{
    return std::regex_match(name, std::regex("[A-Za-z0-9_]{1,15}")) && name != passiveSlot;
}

bool validHost(const std::string &host)
{
    return std::regex_match(host, std::regex("[A-Za-z0-9.:_-]{1,253}"));
}

// "sequence number of last transaction ..." and "... not acknowledged N transaction(s)" lines of mupip.
long long numberAfter(const std::string &text, const std::regex &pattern)
{
    std::smatch m;
    return std::regex_search(text, m, pattern) ? std::atoll(m[1].str().c_str()) : -1;
}

bool helpersAlive(const Database &db)
{
    return mupip(db, {"replicate", "-source", "-checkhealth"}).exitCode == 0;
}

long long receiverBacklog(const Database &db)
{
    const SubprocessResult r = mupip(db, {"replicate", "-receiver", "-showbacklog"});
    return numberAfter(r.out + r.err, std::regex("(\\d+) : number of backlog transactions received"));
}

long long sourceBacklog(const Database &db, const std::string &name)
{
    const SubprocessResult r = mupip(db, {"replicate", "-source", "-showbacklog", "-instsecondary=" + name});
    return numberAfter(r.out + r.err, std::regex("has not acknowledged (\\d+) transaction"));
}

void shutDownHelpers(const Database &db)
{
    mupip(db, {"replicate", "-receiver", "-shutdown", "-timeout=0"});
    mupip(db, {"replicate", "-source", "-shutdown", "-timeout=0"});
}

std::string stamp()
{
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::gmtime(&now));
    return text;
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

bool serveRunning(const Database &db)
{
    const int fd = open((replicationDir(db) + "/serve.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

// A line per link whose last attempt TLS refused, from the link servers' logs.
std::string linkFailures(const Database &db, Role role)
{
    std::string out;
    if (role == Role::Replica) {
        if (const std::string why = tlsFailureInLog(receiverLog(db), LinkEnd::Receiver); !why.empty())
            out += "Primärserver: Verbindung abgewiesen: " + why + "\n";
        return out;
    }
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(replicationDir(db), ec)) {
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
        check(r, what);
    // watchLinks logs why, within a second.
}

// The receiver (replica) or one active source server per target (primary), after the passive one.
void startRoleHelpers(const Database &db, const ReplicationOptions &options)
{
    if (options.replica()) {
        startOrLeaveToWatch(db, options, nullptr, "Start des Empfangsservers");
        writeRole(db, Role::Replica);
        fprintf(stderr, "tavrimd: Replikat von %s, Empfang auf Port %d %s\n", options.replicaOf.c_str(),
                options.replicationPort, linkKind(options));
    } else {
        for (const ReplicaTarget &t : options.replicateTo) {
            startOrLeaveToWatch(db, options, &t, "Start des Quellservers für " + t.name);
            fprintf(stderr, "tavrimd: repliziert an %s (%s:%d) %s\n", t.name.c_str(), t.host.c_str(), t.port,
                    linkKind(options));
        }
        writeRole(db, Role::Primary);
    }
}

volatile sig_atomic_t watchEnds = 0;
void endWatch(int)
{
    watchEnds = 1;
}

// The watch over the link ends, a process of its own for as long as serve
// runs. GT.M's source and receiver servers end when a TLS handshake fails (a
// peer with a certificate not trusted, or anyone who connects to the
// receiver's port and fails it): each is started again, at first after 5 s,
// then after twice as long up to a minute, and the log says why each time.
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
    struct State
    {
        int waitSeconds = 5;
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
                    if (st.waitSeconds > 5 && linkFailure(db, link).empty())
                        st.waitSeconds = 5; // it got through: a later failure is tried again soon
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
                st.waitSeconds = std::min(st.waitSeconds * 2, 60);
            } else {
                st.waited = 0;
            }
        }
    }
    _exit(0);
}

} // namespace

std::vector<ReplicaTarget> parseReplicaTargets(const std::string &text)
{
    std::vector<ReplicaTarget> targets;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t at = item.find('@');
        const size_t colon = item.rfind(':');
        ReplicaTarget t;
        if (at != std::string::npos && colon != std::string::npos && colon > at) {
            t.name = item.substr(0, at);
            t.host = item.substr(at + 1, colon - at - 1);
            try {
                t.port = std::stoi(item.substr(colon + 1));
            } catch (const std::exception &) {
                t.port = 0;
            }
        }
        if (!validName(t.name) || !validHost(t.host) || t.port < 1 || t.port > 65535)
            throw std::invalid_argument("--replicate-to erwartet NAME@RECHNER:PORT[,NAME@RECHNER:PORT...]: " + item);
        targets.push_back(t);
    }
    if (targets.empty())
        throw std::invalid_argument("--replicate-to erwartet NAME@RECHNER:PORT");
    return targets;
}

bool isReplicated(const Database &db)
{
    std::error_code ec;
    return fs::exists(instanceFile(db), ec);
}

Role currentRole(const Database &db)
{
    if (!isReplicated(db))
        return Role::NotReplicated;
    std::ifstream in(roleFile(db));
    std::string word;
    in >> word;
    return word == "primary" ? Role::Primary : word == "replica" ? Role::Replica : Role::New;
}

void initReplication(const Database &db, const std::string &instanceName)
{
    if (!validName(instanceName))
        throw std::invalid_argument("Der Name einer Instanz hat 1 bis 15 Buchstaben, Ziffern oder _: " + instanceName);
    if (isReplicated(db)) {
        if (hasReplicationTls(db))
            throw std::runtime_error("Die Replikation ist in " + db.dir + " schon eingerichtet");
        initReplicationTls(db, instanceName); // a folder replicated before its link had TLS
        return;
    }
    std::error_code ec;
    fs::create_directories(replicationDir(db), ec);
    chmod(replicationDir(db).c_str(), 0770);
    setenv("gtm_repl_instance", instanceFile(db).c_str(), 1);
    check(mupip(db, {"set", "-replication=on", "-region", "*"}), "Einschalten der Replikation (läuft serve noch?)");
    check(mupip(db, {"replicate", "-instance_create", "-name=" + instanceName}), "Anlegen der Instanzdatei");
    chmod(instanceFile(db).c_str(), 0660);
    initReplicationTls(db, instanceName);
}

void claimFolder(const Database &db, const ReplicationOptions &options)
{
    const std::string lock = replicationDir(db) + "/serve.lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error("serve läuft schon auf " + db.dir);
    // fd stays open: the lock is this serve's.
    if (!options.replica() && currentRole(db) == Role::Replica)
        throw std::runtime_error("Diese Datenbank ist ein Replikat: serve mit --replica-of starten oder erst "
                                 "tavrimd promote --db "
                                 + db.dir);
}

void recoverReplicated(const Database &db, const ReplicationOptions &options)
{
    if (helpersAlive(db))
        shutDownHelpers(db); // left behind by a serve that was killed
    const bool rejoin = options.replica() && currentRole(db) == Role::Primary;
    if (!rejoin) {
        if (mupip(db, {"rundown", "-region", "*"}).exitCode == 0)
            return;
        check(mupip(db, {"journal", "-rollback", "-backward", "*"}), "Zurückrollen der Datenbank");
        return;
    }
    // The new primary's source server connects to this port and tells which
    // transactions both have; later ones of this instance are rolled back.
    const std::string lost = replicationDir(db) + "/verloren-" + stamp() + ".txt";
    fprintf(stderr, "tavrimd: früherer Primärserver: warte auf Port %d auf den neuen Primärserver (fetchresync)\n",
            options.replicationPort);
    check(mupip(db,
                {"journal", "-rollback", "-backward", "-fetchresync=" + std::to_string(options.replicationPort),
                 "-losttrans=" + lost, "*"}),
          "Abgleich mit dem neuen Primärserver");
    std::error_code ec;
    if (fs::exists(lost, ec)) {
        // It may hold password hashes of lost updates: for the server's user alone, like auth/.
        fs::permissions(lost, fs::perms::owner_read | fs::perms::owner_write, ec);
        fprintf(stderr, "tavrimd: Transaktionen, die nur dieser Server hatte: %s\n", lost.c_str());
    }
    writeRole(db, Role::Replica);
}

ReplicationHelpers::ReplicationHelpers(const Database &db, const ReplicationOptions &options)
    : m_db(db)
    , m_options(options)
{
    const Role role = currentRole(db);
    if (options.replica() && role == Role::Primary)
        throw std::runtime_error("Früherer Primärserver: erst abgleichen (recoverReplicated)");
    if (!options.replica() && role == Role::Replica)
        throw std::runtime_error("Diese Datenbank ist ein Replikat");
    checkLinkSecurity(db, options);
    const std::string log = replicationDir(db);
    const char *updates = options.replica() ? "-propagateprimary" : "-rootprimary";
    check(mupip(db,
                {"replicate", "-source", "-start", "-passive", updates, std::string("-instsecondary=") + passiveSlot,
                 poolSize, "-log=" + log + "/quelle-passiv.log"}),
          "Start des Quellservers");
    m_running = true;
    try {
        startRoleHelpers(db, options);
        const pid_t watch = fork();
        if (watch == 0)
            watchLinks(db, options);
        m_watch = watch;
    } catch (...) {
        shutDownHelpers(db); // none of them outlives a serve that did not start
        m_running = false;
        throw;
    }
}

ReplicationHelpers::~ReplicationHelpers()
{
    if (m_running)
        stop(0);
}

bool ReplicationHelpers::stop(int limitSeconds)
{
    if (!m_running)
        return true;
    if (m_watch > 0) {
        kill(m_watch, SIGTERM);
        while (waitpid(m_watch, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_watch = -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool drained = false;
    while (true) {
        drained = true;
        if (m_options.replica())
            drained = receiverBacklog(m_db) <= 0;
        // A replica whose link TLS refused cannot confirm anything: not waited for.
        for (const ReplicaTarget &t : m_options.replicateTo)
            drained = drained && (sourceBacklog(m_db, t.name) <= 0 || !linkFailure(m_db, &t).empty());
        if (drained || std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!drained)
        fprintf(stderr, "tavrimd: Replikation beendet, obwohl noch Transaktionen ausstehen\n");
    shutDownHelpers(m_db);
    m_running = false;
    return drained;
}

std::string replicationStatus(const Database &db)
{
    std::ostringstream out;
    const Role role = currentRole(db);
    if (role == Role::NotReplicated) {
        out << "Rolle: Einzelserver (keine Replikation eingerichtet)\n";
        return out.str();
    }
    const SubprocessResult show = mupip(db, {"replicate", "-editinstance", "-show", instanceFile(db)});
    std::smatch m;
    const std::string header = show.out + show.err;
    std::string name = "?";
    if (std::regex_search(header, m, std::regex("HDR Instance Name\\s+(\\S+)")))
        name = m[1].str();
    out << "Rolle: "
        << (role == Role::Primary       ? "Primärserver"
                : role == Role::Replica ? "Replikat"
                                        : "noch nicht gestartet")
        << " (Instanz " << name << ")\n";

    // A link server that ended (watchLinks starts it again) leaves serve running.
    const bool alive = helpersAlive(db) || serveRunning(db);
    long long last = -1;
    if (!alive) {
        out << "Replikation läuft nicht (serve ist beendet)\n";
        long long next = numberAfter(header, std::regex("HDR Journal Sequence Number\\s+(\\d+)"));
        // The instance file is brought up to date only by a clean stop; after a crash the regions'
        // file headers hold the number the next update would get.
        const SubprocessResult fh = mupip(db, {"dumpfhead", "-region", "*"});
        const std::string heads = fh.out + fh.err;
        const std::regex regionSeqno("sgmnt_data\\.reg_seqno\"\\)=\"0x([0-9A-Fa-f]+)\"");
        for (auto it = std::sregex_iterator(heads.begin(), heads.end(), regionSeqno); it != std::sregex_iterator();
             ++it)
            next = std::max(next, std::strtoll((*it)[1].str().c_str(), nullptr, 16));
        last = next > 0 ? next - 1 : -1;
    } else if (role == Role::Replica) {
        const SubprocessResult r = mupip(db, {"replicate", "-receiver", "-showbacklog"});
        const std::string text = r.out + r.err;
        out << "Rückstand: " << std::max(0LL, numberAfter(text, std::regex("(\\d+) : number of backlog")))
            << " empfangene Transaktion(en) noch nicht eingespielt\n";
        last = numberAfter(text, std::regex("(\\d+) : sequence number of last transaction processed"));
    } else {
        const SubprocessResult r = mupip(db, {"replicate", "-source", "-showbacklog"});
        const std::string text = r.out + r.err;
        const std::regex slot(
            "SHOWBACKLOG operation on source server pid \\[(\\d+)\\] for secondary instance \\[([^\\]]+)\\]"
            "[\\s\\S]*?posted\\s*: (\\d+)[\\s\\S]*?acknowledged\\s*: (\\d+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), slot); it != std::sregex_iterator(); ++it) {
            last = std::max(last, std::atoll((*it)[3].str().c_str()));
            if ((*it)[2].str() == passiveSlot)
                continue;
            const long long acked = std::atoll((*it)[4].str().c_str());
            out << "Replikat " << (*it)[2].str() << ": Rückstand " << std::atoll((*it)[3].str().c_str()) - acked
                << " Transaktion(en), bestätigt bis " << acked << " (Quellserver Prozess " << (*it)[1].str() << ")\n";
        }
    }
    if (alive)
        out << linkFailures(db, role);
    if (alive) {
        const SubprocessResult h = mupip(db, {"replicate", "-source", "-checkhealth"});
        const SubprocessResult rh = mupip(db, {"replicate", "-receiver", "-checkhealth"});
        std::string pids;
        const std::string text = h.out + h.err + rh.out + rh.err;
        const std::regex alivePid("PID (\\d+) \\w+ \\w+ is alive");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), alivePid); it != std::sregex_iterator(); ++it) {
            if (!pids.empty())
                pids += ' ';
            pids += (*it)[1].str();
        }
        out << "Hilfsprozesse: " << pids << "\n";
    }
    out << "Letzte Sequenznummer: " << (last >= 0 ? std::to_string(last) : std::string("unbekannt")) << "\n";
    return out.str();
}

void promote(const Database &db)
{
    const Role role = currentRole(db);
    if (role == Role::NotReplicated)
        throw std::runtime_error("Keine Replikation eingerichtet (tavrimd replica init)");
    if (role == Role::Primary)
        throw std::runtime_error("Diese Datenbank ist schon der Primärserver");
    const std::string lock = replicationDir(db) + "/serve.lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || helpersAlive(db))
        throw std::runtime_error("serve läuft noch auf " + db.dir + ": erst beenden, dann promote");
    if (mupip(db, {"rundown", "-region", "*"}).exitCode != 0)
        check(mupip(db, {"journal", "-rollback", "-backward", "*"}), "Zurückrollen der Datenbank");
    writeRole(db, Role::Primary);
}

} // namespace tavrimd
