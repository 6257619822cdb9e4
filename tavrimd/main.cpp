// tavrimd: an M database server on GT.M for Horavist and the TAVRIM family.

#include "admin/Commands.h"
#include "admin/DemoCompany.h"
#include "gtm/FolderOwner.h"
#include "gtm/GtmEnvironment.h"
#include "admin/LoadMarker.h"
#include "auth/PasswordInput.h"
#include "net/Readiness.h"
#include "gtm/Replication.h"
#include "gtm/ReplicationTls.h"
#include "gtm/RestrictedDist.h"
#include "net/Server.h"
#include "net/StartupRefusals.h"
#include "net/TlsCertificate.h"
#include "gtm/WriteGuard.h"
#include "WireProtocol.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ctime>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tavrimd;

namespace {

const char *usage =
    "Aufruf:\n"
    "  tavrimd serve   --db ORDNER [--listen ADRESSE:PORT] [--namespace NAME] [--max-connections N]\n"
    "                  [--line-timeout SEKUNDEN] [--idle-timeout SEKUNDEN] [--tls-cert DATEI --tls-key DATEI]\n"
    "                  [--max-unidentified N] [--ready-fd N] [--user BENUTZER]\n"
    "                  [--xecute-group GRUPPE]\n"
    "                  [--replicate-to NAME@RECHNER:PORT[,...] | --replica-of RECHNER:PORT --replication-port PORT]\n"
    "                  [--replication-plain]\n"
    "  tavrimd replica init --db ORDNER --name NAME  Replikation einrichten (Instanzdatei, Zertifikat)\n"
    "  tavrimd replica fingerprint --db ORDNER   Fingerabdruck des Zertifikats der Instanz\n"
    "  tavrimd replica trust --db ORDNER ZERTIFIKAT FINGERABDRUCK  einer anderen Instanz vertrauen\n"
    "  tavrimd status  --db ORDNER              Rolle, Rückstand und letzte Sequenznummer\n"
    "  tavrimd promote --db ORDNER              ein beendetes Replikat zum Primärserver machen\n"
    "  tavrimd fingerprint --db ORDNER [--tls-cert DATEI]  SHA-256-Fingerabdruck des Serverzertifikats\n"
    "  tavrimd load    --db ORDNER DATEI|-      Globals im ZWR-Format laden\n"
    "  tavrimd extract --db ORDNER              alle Globals im ZWR-Format ausgeben\n"
    "  tavrimd passwd  --db ORDNER FIRMA LOGIN  neues Passwort (eine Zeile) von der Standardeingabe setzen\n"
    "  tavrimd demo    --db ORDNER [--password TEXT] [--seed N]\n"
    "  tavrimd --help                           dieser Aufruf\n";

// Option names are kept without their dashes, and a repeated option keeps its last value.
// Positional arguments keep their order, which the commands rely on.
struct Arguments
{
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

// `flags` are options without a value (present: "1").
Arguments parse(int argc, char **argv, const std::vector<std::string> &known,
                const std::vector<std::string> &flags = {})
{
    Arguments a;
    // Starts behind the program and command names. replicaCommand passes argc - 1 and argv + 1, so
    // that its second word takes the place of the command here.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // The length test leaves "-" and "--" as positional arguments; load needs "-" for standard
        // input.
        if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2), value;
            // Flags are matched before any "=" is split off, so they consume no following
            // argument. A flag written with "=1" does not match and is refused as an unknown
            // option.
            if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
                a.options[name] = "1";
                continue;
            }
            // Both --db=X and --db X are accepted. In the second form the next argument is taken
            // as the value even if it begins with dashes.
            if (const size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                throw std::invalid_argument("Option --" + name + " braucht einen Wert");
            }
            bool ok = false;
            for (const auto &k : known)
                ok = ok || k == name;
            if (!ok)
                throw std::invalid_argument("Unbekannte Option --" + name);
            a.options[name] = value;
        } else {
            a.positional.push_back(arg);
        }
    }
    // Every command that parses options works on a folder, so --db is checked once here and
    // callers may use at("db") without asking.
    if (!a.options.count("db"))
        throw std::invalid_argument("--db ORDNER fehlt");
    return a;
}

int number(const std::string &text, const char *what, int lo, int hi)
{
    size_t used = 0;
    int v = 0;
    // stoi throws on text without a number and on overflow. Catching that here lets the error
    // below name the option instead of showing stoi's own message.
    try {
        v = std::stoi(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    // used is the count of characters stoi consumed: for "80x" it is 2 against a size of 3, so the
    // text is refused. Both bounds are inclusive.
    if (used != text.size() || v < lo || v > hi)
        throw std::invalid_argument(std::string("Ungültige Angabe für ") + what + ": " + text);
    return v;
}

void parseListen(const std::string &text, ServeOptions &o)
{
    // ADDRESS:PORT, [IPv6]:PORT or :PORT
    const size_t colon = text.rfind(':');
    // The split was made at the last colon, so those inside an IPv6 address stay in the address:
    // "[::1]:5000" gives "::1" and 5000, and ":5000" gives an empty address.
    if (colon == std::string::npos)
        throw std::invalid_argument("--listen erwartet ADRESSE:PORT");
    std::string address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    o.address = address;
    // Port 0 is let through, with which the system picks a free port on binding; the start message
    // therefore prints the listener's port and not this one.
    o.port = number(text.substr(colon + 1), "den Port", 0, 65535);
}

// Why a file to load cannot be opened; with no right to read it, the way round
// (a file in /root is not readable for the user tavrimd, stdin from root is).
std::string unreadableFile(const std::string &path, int error)
{
    std::string text = "Datei " + path + " kann nicht gelesen werden: ";
    if (error == ENOENT)
        return "Datei " + path + " gibt es nicht";
    if (error != EACCES)
        return text + strerror(error);
    // getpwuid gives null for a user id without an account entry, and the bare number is shown
    // then. The effective id is used because it decides the right to read.
    const passwd *user = getpwuid(geteuid());
    return text + "keine Leserechte für den Benutzer " + (user ? user->pw_name : std::to_string(geteuid()))
        + " (die Datei über die Standardeingabe geben: load --db ORDNER - < " + path + ")";
}

// For tests only, not for operation: with TAVRIMD_TEST_HOLD_START=FILE, serve
// waits here (port bound, clients refused with "recovery") while FILE exists,
// at most ten minutes, so that a test meets the server in that phase.
void holdStartForTests()
{
    const char *file = std::getenv("TAVRIMD_TEST_HOLD_START");
    if (!file || !*file)
        return;
    // A value-initialised struct; only stat's return value, whether the file exists, matters here.
    struct stat st
    {};
    // 600 * 20 rounds of 50 ms make the ten minutes. The wait also ends when stat fails for
    // another reason than a missing file.
    for (int i = 0; i < 600 * 20 && stat(file, &st) == 0; ++i)
        usleep(50 * 1000);
}

// Turns the options into a replication role and refuses contradictory ones. It looks at the
// command line only; whether the folder is set up for replication is checked later in
// serveCommand.
ReplicationOptions replicationOptions(const Arguments &a)
{
    ReplicationOptions r;
    if (a.options.count("replicate-to"))
        r.replicateTo = parseReplicaTargets(a.options.at("replicate-to"));
    // The counts are 0 or 1, so they differ exactly when one of the two options is given without
    // the other.
    if (a.options.count("replica-of") != a.options.count("replication-port"))
        throw std::invalid_argument("--replica-of und --replication-port gehören zusammen");
    if (a.options.count("replica-of")) {
        if (!r.replicateTo.empty())
            throw std::invalid_argument("--replicate-to und --replica-of schließen einander aus");
        r.replicaOf = a.options.at("replica-of");
        r.replicationPort = number(a.options.at("replication-port"), "--replication-port", 1, 65535);
    }
    r.plain = a.options.count("replication-plain") > 0;
    // Without a target or a primary there is no replication connection the option could apply to,
    // so it is refused rather than silently ignored.
    if (r.plain && r.replicateTo.empty() && !r.replica())
        throw std::invalid_argument("--replication-plain gilt nur mit --replicate-to oder --replica-of");
    return r;
}

// Reads through stream buffer iterators, which skip no white space, so the bytes arrive unchanged.
// The whole input is held in memory.
std::string readAll(std::istream &in)
{
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An empty warning means there is nothing to report. The text goes to standard error, keeping
// standard output for the command's result.
void warnOfUnfinishedLoad(const Database &db)
{
    if (const std::string unfinished = LoadMarker(db).warning(); !unfinished.empty())
        std::cerr << "tavrimd: WARNUNG: " << unfinished << std::endl;
}

// The folder of --db for a database command, worked on as its owner when root
// runs the command (see gtm/FolderOwner.h).
Database openFolder(const Arguments &a, const std::string &command)
{
    // The switch of user comes before the environment is prepared, so that whatever this creates
    // belongs to the folder's owner and not to root. Input needing the caller's rights must be
    // read before this call.
    becomeFolderOwner(a.options.at("db"), command);
    return prepareEnvironment(a.options.at("db"));
}

// The database of --db, made if new, with the server's routines compiled.
Database databaseWithRoutines(const Arguments &a, const std::string &command)
{
    const Database db = openFolder(a, command);
    // The order matters: the folder is opened as its owner, then the database is made if needed,
    // and the routines are compiled for it last.
    ensureDatabase(db);
    compileRoutines(db);
    return db;
}

// serve's options from its command line; --ready-fd takes effect at once.
ServeOptions serveOptions(const Arguments &a)
{
    // Options not given keep the defaults of ServeOptions. Values out of range throw, and
    // serveCommand calls this before it binds the port, so a mistake on the command line leaves
    // the folder untouched.
    ServeOptions o;
    if (a.options.count("listen"))
        parseListen(a.options.at("listen"), o);
    if (a.options.count("namespace"))
        o.nameSpace = a.options.at("namespace");
    if (a.options.count("max-connections"))
        o.maxConnections = number(a.options.at("max-connections"), "--max-connections", 1, 100000);
    if (a.options.count("max-unidentified"))
        o.maxUnidentified = number(a.options.at("max-unidentified"), "--max-unidentified", 1, 100000);
    if (a.options.count("line-timeout"))
        o.lineTimeoutSeconds =
            number(a.options.at("line-timeout"), "--line-timeout", 1, tavrim::wire::maxLineTimeoutSeconds);
    // Group 0 is a valid choice. serveReplicated takes any value from 0 up as the option being
    // set.
    if (a.options.count("xecute-group"))
        o.xecuteGroup = number(a.options.at("xecute-group"), "--xecute-group", 0, 1000000);
    // The upper bound is seven days, 604800 seconds.
    if (a.options.count("idle-timeout"))
        o.idleTimeoutSeconds = number(a.options.at("idle-timeout"), "--idle-timeout", 1, 7 * 86400);
    // Checked after the option was applied, so an explicitly empty --namespace is refused too.
    if (o.nameSpace.empty())
        throw std::invalid_argument("Leerer Namensraum");
    if (a.options.count("tls-cert") != a.options.count("tls-key"))
        throw std::invalid_argument("--tls-cert und --tls-key gehören zusammen");
    if (a.options.count("tls-cert"))
        o.tls = TlsFiles{a.options.at("tls-cert"), a.options.at("tls-key")};
    // Comes last, so that the descriptor is set only once the other options here have passed their
    // checks.
    if (a.options.count("ready-fd"))
        setReadyDescriptor(number(a.options.at("ready-fd"), "--ready-fd", 0, 1 << 20));
    return o;
}

// After a crash or a clean stop alike: the folder claimed for its replication
// role, the database recovered, the journal moved on and the routines compiled.
void bringIntoService(const Database &db, const ReplicationOptions &r, bool replicated)
{
    // The claim comes before recovery, so a folder that cannot be claimed for this role stops the
    // start before its data is touched.
    if (replicated)
        claimFolder(db, r);
    announceStatus("Stellt die Datenbank nach dem letzten Lauf wieder her");
    if (replicated)
        recoverReplicated(db, r);
    else
        recoverDatabase(db);
    // Recovery has to be over before the journal is moved on, and the warning is read from the
    // database as recovery left it.
    moveJournal(db);
    warnOfUnfinishedLoad(db);
    compileRoutines(db);
    makeRestrictedDist(db);
}

int serveReplicated(const Database &db, const ServeOptions &o, const ReplicationOptions &r,
                    const ListeningSocket &listener, const ServerTls &tls, StartupRefusals &refusals)
{
    // GT.M's journal pool, which every process that updates a replicated
    // region maps, holds the latest updates of all regions, the hashes'
    // too; $ZPEEK can read that memory.
    if (o.xecuteGroup >= 0)
        std::cerr << "tavrimd: WARNUNG: --xecute-group auf einer replizierten Datenbank: eine beliebige M-Zeile "
                     "kann mit $ZPEEK kürzlich gesetzte Passwort-Hashes im Journal-Pool von GT.M lesen"
                  << std::endl;
    // Created before the hashes are moved, because on a replicated primary that move is an update
    // and needs the journal pool. On the normal way out they are stopped only after serve has
    // returned.
    ReplicationHelpers helpers(db, r);
    // A replica gets the hashes from its primary; the primary's updates need the journal pool.
    if (!r.replica())
        moveHashesIntoTheirRegion(db);
    // The refusing side shares the listening socket with serve and must end first; otherwise it
    // could still turn away clients that the ready server should take.
    refusals.stop();
    const int code = serve(db, o, listener, tls);
    helpers.stop();
    return code;
}

int serveCommand(int argc, char **argv)
{
    // serve's start runs in a fixed order: check the options, bind the port, give up root, confine
    // signals, open the folder, refuse clients while the database is recovered, then serve. Later
    // steps depend on rights given up or resources acquired in earlier ones.
    const Arguments a =
        parse(argc, argv,
              {"db", "listen", "namespace", "max-connections", "max-unidentified", "line-timeout", "idle-timeout",
               "tls-cert", "tls-key", "ready-fd", "xecute-group", "replicate-to", "replica-of", "replication-port",
               "user"},
              {"replication-plain"});
    // Both sets of options are checked before the port is bound, so a wrong command line ends
    // without any effect on the network or the database.
    const ServeOptions o = serveOptions(a);
    const ReplicationOptions r = replicationOptions(a);
    // The port first; until the database is ready, clients on it are told so.
    const ListeningSocket listener = listenOn(o);
    // Bound as root if need be; root's work ends here.
    if (a.options.count("user"))
        becomeUser(a.options.at("user"));
    // Every process serve starts from here on signals only processes of this server.
    if (!confineSignals())
        std::cerr << "tavrimd: Hinweis: der Kern begrenzt Signale nicht (Landlock ab Linux 6.12); M-Zeilen können "
                     "Prozesse desselben Benutzers erreichen"
                  << std::endl;
    // Runs after the optional change of user, so the folder is opened with the rights that serve
    // keeps.
    const Database db = openFolder(a, "serve");
    const ServerTls tls = loadServerTls(db, o);
    // The listener frees its reference when it ends; this one goes whichever way serve ends
    // (a failed start, the replicated roles), after everything that uses it.
    SSL_CTX_up_ref(tls.context);
    // Declared before refusals on purpose: locals are destroyed in reverse order, so the context
    // is released after the object that uses it.
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> contextOwner(tls.context, SSL_CTX_free);
    // From here until stop is called, connections to the bound port are answered with a refusal
    // instead of waiting in silence through a long recovery.
    StartupRefusals refusals(listener.fd, tls.context);
    std::cerr << "tavrimd: " << o.address << ":" << listener.port
              << " belegt; bis die Datenbank bereit ist, werden Verbindungen abgewiesen (recovery)" << std::endl;
    holdStartForTests();
    ensureDatabase(db);
    const bool replicated = isReplicated(db);
    // A replication option on a folder never set up for it is an error. The reverse is allowed: a
    // replicated folder served without such options runs as a primary without targets.
    if (!replicated && (!r.replicateTo.empty() || r.replica()))
        throw std::runtime_error("Erst tavrimd replica init --db " + db.dir + " --name NAME");
    bringIntoService(db, r, replicated);
    if (replicated)
        return serveReplicated(db, o, r, listener, tls, refusals);
    // Without replication there is no journal pool to wait for, so the hashes can be moved
    // directly, still before the first client is served.
    moveHashesIntoTheirRegion(db);
    refusals.stop();
    return serve(db, o, listener, tls);
}

int replicaCommand(int argc, char **argv)
{
    // A missing second word becomes an empty text and ends in the error that lists the three
    // choices.
    const std::string what = argc >= 3 ? argv[2] : "";
    if (what == "fingerprint") {
        // The shifted arguments make "replica" look like the program name and "fingerprint" like
        // the command, so parse starts at the right place.
        const Arguments a = parse(argc - 1, argv + 1, {"db"});
        const Database db = openFolder(a, "replica fingerprint");
        std::cout << replicationFingerprint(db) << "\n";
        return 0;
    }
    if (what == "trust") {
        const Arguments a = parse(argc - 1, argv + 1, {"db"});
        if (a.positional.size() != 2)
            throw std::invalid_argument("replica trust erwartet ZERTIFIKAT FINGERABDRUCK");
        // Read with the caller's rights, before the switch to the folder's owner.
        std::ifstream in(a.positional[0], std::ios::binary);
        if (!in)
            throw std::runtime_error(unreadableFile(a.positional[0], errno));
        const std::string certificate = readAll(in);
        const Database db = openFolder(a, "replica trust");
        // The fingerprint from the command line is handed over with the certificate, and the
        // success message follows only if this call does not throw.
        const std::string subject = trustReplicationPeer(db, certificate, a.positional[0], a.positional[1]);
        std::cout << "Vertraut: " << subject << " (" << a.positional[1] << "), ab dem nächsten Start von serve\n";
        return 0;
    }
    if (what != "init")
        throw std::invalid_argument("replica erwartet init, fingerprint oder trust");
    const Arguments a = parse(argc - 1, argv + 1, {"db", "name"});
    if (!a.options.count("name"))
        throw std::invalid_argument("--name NAME fehlt");
    // The name is checked before this, so a missing one does not lead to a new database. The
    // database must exist before replication is set up on it.
    const Database db = openFolder(a, "replica init");
    ensureDatabase(db);
    initReplication(db, a.options.at("name"));
    std::cout << "Replikation eingerichtet: Instanz " << a.options.at("name") << " in " << db.dir
              << "\nZertifikat für die Replikation: " << replicationTlsFolder(db.dir)
              << "/instanz.pem, Fingerabdruck SHA-256 " << replicationFingerprint(db) << "\n";
    return 0;
}

int statusCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db"});
    // ensureDatabase is not called here, unlike in extract.
    const Database db = openFolder(a, "status");
    std::cout << replicationStatus(db);
    return 0;
}

int promoteCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db"});
    const Database db = openFolder(a, "promote");
    // A failure throws, so the message about the new role is printed only after promote has
    // returned.
    promote(db);
    std::cout << "Primärserver ist jetzt " << db.dir
              << "; serve ohne --replica-of starten (mit --replicate-to für die Replikate)\n";
    return 0;
}

int fingerprintCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db", "tls-cert"});
    // A named certificate takes precedence over the self-signed one in the folder. This command
    // does not open the folder as a database and so reads the file with the caller's own rights.
    const std::string file =
        a.options.count("tls-cert") ? a.options.at("tls-cert") : selfSignedFiles(a.options.at("db")).certificate;
    struct stat st
    {};
    // Only the default file gets this hint, since serve makes that one itself; a wrong --tls-cert
    // is left to certificateFingerprint.
    if (!a.options.count("tls-cert") && stat(file.c_str(), &st) != 0)
        throw std::runtime_error("Noch kein Zertifikat " + file + ": es entsteht beim ersten Start von serve");
    std::cout << certificateFingerprint(file) << "\n";
    return 0;
}

// The text to load: the file named, or standard input for "-".
std::string loadText(const std::string &name)
{
    if (name == "-")
        return readAll(std::cin);
    // Binary mode, because values may contain arbitrary bytes.
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw std::runtime_error(unreadableFile(name, errno));
    return readAll(in);
}

int loadCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db"});
    if (a.positional.size() != 1)
        throw std::invalid_argument("load erwartet eine Datei oder - für die Standardeingabe");
    // Read before the database is opened, while the process still has the caller's rights: root
    // can load a file that the folder's owner may not read. An unreadable file also ends the
    // command before a database is made.
    const std::string text = loadText(a.positional[0]);
    const Database db = databaseWithRoutines(a, "load");
    // Reports a load left unfinished earlier, before the new one starts.
    warnOfUnfinishedLoad(db);
    // The absolute path goes into the command kept for repeating the load, so that it works from
    // another working directory. "-" is no path and stays as it is.
    const std::string source = a.positional[0] == "-" ? "-" : std::filesystem::absolute(a.positional[0]).string();
    const size_t nodes =
        loadZwr(db, text,
                source == "-" ? LoadSource{"von der Standardeingabe", "tavrimd load --db " + db.dir + " - < DATEI"}
                              : LoadSource{"der Datei " + source, "tavrimd load --db " + db.dir + " " + source});
    std::cout << nodes << " Knoten geladen in " << db.dir << "\n";
    return 0;
}

int extractCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db"});
    const Database db = openFolder(a, "extract");
    // On a new folder this makes an empty database, so there is one to extract from. No routines
    // are compiled, as this command does not ask for them.
    ensureDatabase(db);
    std::cout << extractZwr(db);
    return 0;
}

int passwdCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db"});
    if (a.positional.size() != 2)
        throw std::invalid_argument("passwd erwartet FIRMA und LOGIN");
    // The password comes from standard input and not from an argument, which other users could see
    // in the process list. It is read before the folder is opened.
    const std::string password = readPasswordLine(std::cin);
    const Database db = databaseWithRoutines(a, "passwd");
    setPassword(db, a.positional[0], a.positional[1], password);
    std::cout << "Passwort für " << a.positional[1] << " (Firma " << a.positional[0] << ") gesetzt\n";
    return 0;
}

int demoCommand(int argc, char **argv)
{
    const Arguments a = parse(argc, argv, {"db", "password", "seed"});
    // Remembered because only a generated password is printed at the end; one from the command
    // line is already known to the caller.
    const bool given = a.options.count("password") != 0;
    const std::string password = given ? a.options.at("password") : randomPassword();
    if (password.empty())
        throw std::invalid_argument("Leeres Passwort");
    // Without --seed the seed is 1, so repeated runs use the same one. The current time is passed
    // too, so the data may still differ from day to day. The limit of 1 << 30 fits an int.
    const unsigned seed = a.options.count("seed") ? unsigned(number(a.options.at("seed"), "--seed", 0, 1 << 30)) : 1;
    const Database db = databaseWithRoutines(a, "demo");
    // The demo company passes through the same loader as a file. hashPassword is handed over as a
    // function, and the source text tells how to repeat the load if it is broken off.
    loadZwr(db, demoCompanyZwr(std::time(nullptr), seed, password, hashPassword),
            LoadSource{"der Demo-Firma", "tavrimd demo --db " + db.dir + " (mit neuem Passwort)"});
    std::cout << "Demo-Firma 1 angelegt: Benutzer DEMO (Gruppe 8), KASSE (Gruppe 3), ALT (inaktiv), ANNA\n";
    if (!given)
        std::cout << "Passwort der Demo-Benutzer: " << password << "\n";
    return 0;
}

int run(int argc, char **argv)
{
    // Called without a command this is a misuse: the usage goes to standard error with code 2,
    // while an explicit request for help prints it to standard output with code 0.
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << usage;
        return 0;
    }
    // Set before any command creates files: others get no access, while the group keeps its
    // rights, so a file created with mode 0666 ends up as 0660.
    umask(007);
    // A new command needs an entry here and a function of the same signature, which receives the
    // full argument list and returns the exit code.
    static const std::map<std::string, int (*)(int, char **)> commands = {
        {"serve", serveCommand},     {"replica", replicaCommand},         {"status", statusCommand},
        {"promote", promoteCommand}, {"fingerprint", fingerprintCommand}, {"load", loadCommand},
        {"extract", extractCommand}, {"passwd", passwdCommand},           {"demo", demoCommand},
    };
    if (const auto it = commands.find(command); it != commands.end())
        return it->second(argc, argv);
    std::cerr << "Unbekannter Befehl " << command << "\n" << usage;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Writing to a connection or pipe whose other end is closed then fails with EPIPE instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::invalid_argument &e) {
        std::cerr << "tavrimd: " << e.what() << "\n" << usage;
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "tavrimd: " << e.what() << "\n";
        return 1;
    }
}
