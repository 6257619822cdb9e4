/*
 * Runs GT.M's replication for one database folder by calling mupip and reading its exit codes and
 * printed text. What must outlast a process is kept in the folder: the instance file tells whether
 * it is replicated, the role file which side it last served as, and a flock on serve.lock whether
 * a serve holds it. A serve claims the folder, recovers it if needed and then holds a
 * ReplicationHelpers object. The constructor refuses a replica start while the role file says
 * primary, so the rejoin in recoverReplicated has to come first.
 */
#include "gtm/Replication.h"

#include "gtm/ReplicationLinks.h"
#include "gtm/ReplicationTls.h"
#include "gtm/Subprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

std::string instanceFile(const Database &db)
{
    return db.dir + "/tavrim.repl";
}
std::string roleFile(const Database &db)
{
    return replicationFolder(db) + "/rolle";
}

// GT.M's report of a System V semaphore or shared memory segment that
// vanished under it (semctl, shmat: EINVAL), which a repeat does not meet.
bool isTransientIpcFailure(const SubprocessResult &r)
{
    const std::string text = r.out + r.err;
    // ENO22 alone would fit any EINVAL, so the text must also point to shared memory, a semaphore
    // or a demanded rollback before a repeat is worthwhile.
    return text.find("ENO22") != std::string::npos
        && (text.find("semctl") != std::string::npos || text.find("shm") != std::string::npos
            || text.find("REPLREQROLLBACK") != std::string::npos);
}

// The first line of the program's output that holds needle (for the log).
std::string firstLineWith(const SubprocessResult &r, const std::string &needle)
{
    const std::string text = r.out + r.err;
    const size_t at = text.find(needle);
    if (at == std::string::npos)
        return needle;
    // Searches backwards for the newline before the hit and steps past it; without one the line
    // starts at 0. In "a\nxENO22\n" the hit is at 3, begin is 2 and end is 8, which gives
    // "xENO22".
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const size_t end = text.find('\n', at);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// currentRole compares the file's first word with these two words, so a change here needs the same
// change there.
void writeRole(const Database &db, Role role)
{
    std::ofstream out(roleFile(db), std::ios::trunc);
    out << (role == Role::Primary ? "primary" : "replica") << "\n";
    if (!out)
        throw std::runtime_error("Kann " + roleFile(db) + " nicht schreiben");
}

// The name goes into mupip arguments and log file names, so the pattern admits neither slashes nor
// commas. passiveSlot is reserved for the passive source server, and replicationStatus leaves out
// the slot of that name.
bool validName(const std::string &name)
{
    return std::regex_match(name, std::regex("[A-Za-z0-9_]{1,15}")) && name != passiveSlot;
}

// Colons are allowed so that IPv6 addresses pass.
bool validHost(const std::string &host)
{
    return std::regex_match(host, std::regex("[A-Za-z0-9.:_-]{1,253}"));
}

// "sequence number of last transaction ..." and "... not acknowledged N transaction(s)" lines of mupip.
long long numberAfter(const std::string &text, const std::regex &pattern)
{
    std::smatch m;
    // -1 means that the text held no such line, which keeps it apart from a reported 0.
    return std::regex_search(text, m, pattern) ? std::atoll(m[1].str().c_str()) : -1;
}

// Asks about source servers only. That is enough for both roles, because a replica runs the
// passive one too.
bool helpersAlive(const Database &db)
{
    return mupip(db, {"replicate", "-source", "-checkhealth"}).exitCode == 0;
}

// Gives -1 when mupip prints no backlog line, as when no receiver runs; stop() then has nothing to
// wait for.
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

// The exit codes are ignored on purpose: a primary has no receiver to stop, and after a crash
// either kind may already be gone.
void shutDownHelpers(const Database &db)
{
    mupip(db, {"replicate", "-receiver", "-shutdown", "-timeout=0"});
    mupip(db, {"replicate", "-source", "-shutdown", "-timeout=0"});
}

// UTC with the largest unit first, so file names carrying the stamp sort by time.
std::string stamp()
{
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", std::gmtime(&now));
    return text;
}

bool serveRunning(const Database &db)
{
    // Opened without O_CREAT: asking for the status must not create the lock file, and a missing
    // file means no serve has claimed the folder.
    const int fd = open((replicationFolder(db) + "/serve.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A shared lock is refused while claimFolder's exclusive one is held, yet several status calls
    // can hold it side by side without taking each other for a serve.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

// The receiver (replica) or one active source server per target (primary), after the passive one.
void startRoleHelpers(const Database &db, const ReplicationOptions &options)
{
    if (options.replica()) {
        // The null target stands for the receiver. This call throws only for failures other than a
        // TLS refusal, so a replica still starts when its peer is refused.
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
        // Written after the loop, so an exception for one target leaves the previous role in the
        // file.
        writeRole(db, Role::Primary);
    }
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
        // The last colon splits off the port, so colons inside the host survive: "b@::1:4000" has
        // at = 1 and colon = 5, giving host "::1" and port 4000.
        if (at != std::string::npos && colon != std::string::npos && colon > at) {
            t.name = item.substr(0, at);
            t.host = item.substr(at + 1, colon - at - 1);
            try {
                t.port = std::stoi(item.substr(colon + 1));
            } catch (const std::exception &) {
                // Text that is no number, or one too large for int, becomes 0 and is turned down
                // by the range check below.
                t.port = 0;
            }
        }
        // An item without "@" or a port separator still has its empty name here, so this one check
        // also reports malformed items and the empty one between two commas.
        if (!validName(t.name) || !validHost(t.host) || t.port < 1 || t.port > 65535)
            throw std::invalid_argument("--replicate-to erwartet NAME@RECHNER:PORT[,NAME@RECHNER:PORT...]: " + item);
        targets.push_back(t);
    }
    // Reached only for an empty text, since an empty item between commas already throws in the
    // loop.
    if (targets.empty())
        throw std::invalid_argument("--replicate-to erwartet NAME@RECHNER:PORT");
    return targets;
}

bool isReplicated(const Database &db)
{
    std::error_code ec;
    // The error_code overload does not throw; a folder that cannot be examined counts as not
    // replicated.
    return fs::exists(instanceFile(db), ec);
}

Role currentRole(const Database &db)
{
    if (!isReplicated(db))
        return Role::NotReplicated;
    std::ifstream in(roleFile(db));
    std::string word;
    in >> word;
    // A missing role file leaves word empty and yields New, the state between initReplication and
    // the first successful start.
    return word == "primary" ? Role::Primary : word == "replica" ? Role::Replica : Role::New;
}

void initReplication(const Database &db, const std::string &instanceName)
{
    if (!validName(instanceName))
        throw std::invalid_argument("Der Name einer Instanz hat 1 bis 15 Buchstaben, Ziffern oder _: " + instanceName);
    if (isReplicated(db)) {
        // With its TLS files present the folder is fully set up, and running init again is an
        // error.
        if (hasReplicationTls(db))
            throw std::runtime_error("Die Replikation ist in " + db.dir + " schon eingerichtet");
        initReplicationTls(db, instanceName); // a folder replicated before its link had TLS
        return;
    }
    std::error_code ec;
    fs::create_directories(replicationFolder(db), ec);
    // The mode create_directories gives depends on the umask, so group access is set explicitly.
    chmod(replicationFolder(db).c_str(), 0770);
    // Must precede the mupip calls: -instance_create below is given no file name and takes it from
    // this variable.
    setenv("gtm_repl_instance", instanceFile(db).c_str(), 1);
    requireSuccess(mupip(db, {"set", "-replication=on", "-region", "*"}),
                   "Einschalten der Replikation (läuft serve noch?)");
    requireSuccess(mupip(db, {"replicate", "-instance_create", "-name=" + instanceName}), "Anlegen der Instanzdatei");
    chmod(instanceFile(db).c_str(), 0660);
    // Comes last, so that if it fails before the TLS files exist, a repeated init finds the
    // instance file and makes only these.
    initReplicationTls(db, instanceName);
}

// The role is read only after the lock is taken. promote takes the same lock, so it cannot change
// the role between this check and the start.
void claimFolder(const Database &db, const ReplicationOptions &options)
{
    const std::string lock = replicationFolder(db) + "/serve.lock";
    // The lock belongs to the open file, so forked children share it, while O_CLOEXEC keeps it out
    // of programs started by exec. Helper servers that outlive a killed serve therefore do not
    // block the next one.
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
    // The role file still says primary while the options ask for a replica: another server has
    // taken over, and this one's extra transactions must go before it can receive.
    const bool rejoin = options.replica() && currentRole(db) == Role::Primary;
    if (!rejoin) {
        // A successful rundown means nothing has to be rolled back; only when it fails is the
        // journal used.
        if (mupip(db, {"rundown", "-region", "*"}).exitCode == 0)
            return;
        requireSuccess(mupip(db, {"journal", "-rollback", "-backward", "*"}), "Zurückrollen der Datenbank");
        return;
    }
    // The new primary's source server connects to this port and tells which
    // transactions both have; later ones of this instance are rolled back.
    const std::string lost = replicationFolder(db) + "/verloren-" + stamp() + ".txt";
    fprintf(stderr, "tavrimd: früherer Primärserver: warte auf Port %d auf den neuen Primärserver (fetchresync)\n",
            options.replicationPort);
    // Kept in a variable because the retries must repeat the same command, with the same file for
    // lost transactions.
    const std::vector<std::string> resync{"journal",
                                          "-rollback",
                                          "-backward",
                                          "-fetchresync=" + std::to_string(options.replicationPort),
                                          "-losttrans=" + lost,
                                          "*"};
    SubprocessResult r = mupip(db, resync);
    // Right after a fail-over GT.M sometimes finds the semaphore of the
    // stopped primary's journal pool half gone (semctl: EINVAL); the next try works.
    for (int attempt = 2; r.exitCode != 0 && attempt <= 3 && isTransientIpcFailure(r); ++attempt) {
        fprintf(stderr,
                "tavrimd: Abgleich mit dem neuen Primärserver: GT.M fand einen halb entfernten Semaphor (%s); "
                "Versuch %d von 3\n",
                firstLineWith(r, "ENO22").c_str(), attempt);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r = mupip(db, resync);
    }
    // Throws before the role is rewritten, so the file still says primary and the next start as a
    // replica tries the fetchresync again.
    requireSuccess(r, "Abgleich mit dem neuen Primärserver");
    std::error_code ec;
    if (fs::exists(lost, ec)) {
        // It may hold password hashes of lost updates: for the server's user alone, like auth/.
        fs::permissions(lost, fs::perms::owner_read | fs::perms::owner_write, ec);
        fprintf(stderr, "tavrimd: Transaktionen, die nur dieser Server hatte: %s\n", lost.c_str());
    }
    writeRole(db, Role::Replica);
}

// Keeps a reference to db, not a copy: the Database must outlive this object, because stop() still
// uses it.
ReplicationHelpers::ReplicationHelpers(const Database &db, const ReplicationOptions &options)
    : m_db(db)
    , m_options(options)
{
    const Role role = currentRole(db);
    if (options.replica() && role == Role::Primary)
        throw std::runtime_error("Früherer Primärserver: erst abgleichen (recoverReplicated)");
    if (!options.replica() && role == Role::Replica)
        throw std::runtime_error("Diese Datenbank ist ein Replikat");
    // Checked before the first process starts, so a missing plug-in or certificate leaves nothing
    // to clean up.
    checkLinkSecurity(db, options);
    const std::string log = replicationFolder(db);
    // -rootprimary lets this instance take updates of its own; -propagateprimary makes GT.M refuse
    // them, leaving the receiver's stream as the only source of changes.
    const char *updates = options.replica() ? "-propagateprimary" : "-rootprimary";
    // The passive server connects to nobody. It is started first in both roles because it sets up
    // the journal pool that the receiver and the active source servers need.
    const std::vector<std::string> passive{"replicate", "-source",
                                           "-start",    "-passive",
                                           updates,     std::string("-instsecondary=") + passiveSlot,
                                           poolSize,    "-log=" + log + "/quelle-passiv.log"};
    SubprocessResult started = mupip(db, passive);
    // Only this one error is answered with a rollback and a single second start; whatever else
    // went wrong is thrown by requireSuccess below.
    if (started.exitCode != 0 && (started.out + started.err).find("REPLREQROLLBACK") != std::string::npos) {
        // The instance file still marks the crash the rejoin rolled back; a plain rollback clears it.
        fprintf(stderr,
                "tavrimd: Der Quellserver verlangt ein Zurückrollen (REPLREQROLLBACK): rolle zurück und "
                "starte ihn noch einmal\n");
        requireSuccess(mupip(db, {"journal", "-rollback", "-backward", "*"}), "Zurückrollen der Datenbank");
        started = mupip(db, passive);
    }
    requireSuccess(started, "Start des Quellservers");
    m_running = true;
    // The destructor does not run for an object whose constructor throws, so helpers already
    // started have to be shut down here.
    try {
        startRoleHelpers(db, options);
        // Started after the link servers, since it also takes on those that startOrLeaveToWatch
        // left down.
        m_watch = startLinkWatch(db, options);
    } catch (...) {
        shutDownHelpers(db); // none of them outlives a serve that did not start
        m_running = false;
        throw;
    }
}

ReplicationHelpers::~ReplicationHelpers()
{
    // With a limit of 0 the backlog is looked at once, for the log message, and not waited for.
    if (m_running)
        stop(0);
}

bool ReplicationHelpers::stop(int limitSeconds)
{
    // A repeated call, such as the destructor's after an explicit stop(), does nothing and returns
    // true, whatever the first one returned.
    if (!m_running)
        return true;
    // The watch has to end first, or it would start again the very servers that are shut down
    // below.
    stopLinkWatch(m_watch);
    m_watch = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    bool drained = false;
    while (true) {
        // Each round starts from true and any link that is behind turns it false, so all must be
        // drained in the same round.
        drained = true;
        if (m_options.replica())
            drained = receiverBacklog(m_db) <= 0;
        // A replica whose link TLS refused cannot confirm anything: not waited for.
        for (const ReplicaTarget &t : m_options.replicateTo)
            drained = drained && (sourceBacklog(m_db, t.name) <= 0 || !linkFailure(m_db, &t).empty());
        // Tested after the query, so even a limit of 0 gets one real answer about the backlog.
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
    // The instance's name is stored only in GT.M's own file, so it is read from this dump; "?"
    // stays if the line is not found.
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
    // -1 stands for unknown and is printed as such at the end; 0 is a valid answer.
    long long last = -1;
    if (!alive) {
        out << "Replikation läuft nicht (serve ist beendet)\n";
        long long next = numberAfter(header, std::regex("HDR Journal Sequence Number\\s+(\\d+)"));
        // The instance file is brought up to date only by a clean stop; after a crash the regions'
        // file headers hold the number the next update would get.
        const SubprocessResult fh = mupip(db, {"dumpfhead", "-region", "*"});
        const std::string heads = fh.out + fh.err;
        const std::regex regionSeqno("sgmnt_data\\.reg_seqno\"\\)=\"0x([0-9A-Fa-f]+)\"");
        // The values are hexadecimal and the highest region counts: 0x1A and 0x1F give 26 and 31,
        // so next becomes 31 unless the instance file already holds more.
        for (auto it = std::sregex_iterator(heads.begin(), heads.end(), regionSeqno); it != std::sregex_iterator();
             ++it)
            next = std::max(next, std::strtoll((*it)[1].str().c_str(), nullptr, 16));
        // next is the number the coming update would get, so the last one used is one lower: 31
        // gives 30.
        last = next > 0 ? next - 1 : -1;
    } else if (role == Role::Replica) {
        const SubprocessResult r = mupip(db, {"replicate", "-receiver", "-showbacklog"});
        const std::string text = r.out + r.err;
        // The clamp turns the -1 for a missing line into 0, so no negative backlog is printed.
        out << "Rückstand: " << std::max(0LL, numberAfter(text, std::regex("(\\d+) : number of backlog")))
            << " empfangene Transaktion(en) noch nicht eingespielt\n";
        last = numberAfter(text, std::regex("(\\d+) : sequence number of last transaction processed"));
    } else {
        const SubprocessResult r = mupip(db, {"replicate", "-source", "-showbacklog"});
        const std::string text = r.out + r.err;
        // [\s\S]*? runs across line breaks, which a dot would not, and stops at the nearest match.
        // The groups are process, instance, posted and acknowledged number.
        const std::regex slot(
            "SHOWBACKLOG operation on source server pid \\[(\\d+)\\] for secondary instance \\[([^\\]]+)\\]"
            "[\\s\\S]*?posted\\s*: (\\d+)[\\s\\S]*?acknowledged\\s*: (\\d+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), slot); it != std::sregex_iterator(); ++it) {
            // Taken before the passive slot is skipped, so a primary without any replica still
            // shows its last number.
            last = std::max(last, std::atoll((*it)[3].str().c_str()));
            if ((*it)[2].str() == passiveSlot)
                continue;
            const long long acked = std::atoll((*it)[4].str().c_str());
            // The backlog is posted minus acknowledged: 120 posted and 117 acknowledged leave 3.
            out << "Replikat " << (*it)[2].str() << ": Rückstand " << std::atoll((*it)[3].str().c_str()) - acked
                << " Transaktion(en), bestätigt bis " << acked << " (Quellserver Prozess " << (*it)[1].str() << ")\n";
        }
    }
    if (alive)
        out << linkFailures(db, role == Role::Replica);
    if (alive) {
        const SubprocessResult h = mupip(db, {"replicate", "-source", "-checkhealth"});
        // Both kinds are asked regardless of role; a kind that is not running simply adds no
        // matching line.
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
    // A folder in state New gets past both checks, so promote can also make a never started
    // instance the primary.
    if (role == Role::Primary)
        throw std::runtime_error("Diese Datenbank ist schon der Primärserver");
    const std::string lock = replicationFolder(db) + "/serve.lock";
    // The descriptor is not closed here, so the lock is held through the recovery and the role
    // change, and no serve can claim the folder meanwhile.
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    // The lock alone is not enough: a killed serve has lost it, yet its helpers may still be
    // running, which helpersAlive notices.
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || helpersAlive(db))
        throw std::runtime_error("serve läuft noch auf " + db.dir + ": erst beenden, dann promote");
    if (mupip(db, {"rundown", "-region", "*"}).exitCode != 0)
        requireSuccess(mupip(db, {"journal", "-rollback", "-backward", "*"}), "Zurückrollen der Datenbank");
    // Done last, so a failed rollback leaves a replica on which promote can be run again. From
    // here on claimFolder accepts a serve without --replica-of.
    writeRole(db, Role::Primary);
}

} // namespace tavrimd
