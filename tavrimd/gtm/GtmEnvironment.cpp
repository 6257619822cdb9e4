#include "gtm/GtmEnvironment.h"

#include "gtm/EmbeddedFiles.h"
#include "gtm/FolderOwner.h"
#include "auth/HashStore.h"
#include "gtm/Recovery.h"
#include "gtm/Subprocess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

constexpr const char *debianGtmFolder = "/usr/lib/x86_64-linux-gnu/fis-gtm";

bool usableDist(const fs::path &p)
{
    std::error_code ec;
    return fs::exists(p / "mumps", ec) && fs::exists(p / "mupip", ec) && fs::exists(p / "libgtmshr.so", ec);
}

std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeIfChanged(const fs::path &p, const std::string &content, const std::string &folder)
{
    std::error_code ec;
    if (fs::exists(p, ec) && readFile(p) == content)
        return;
    const fs::path tmp = p.string() + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error(cannotWrite(p.string(), folder));
    }
    if (rename(tmp.c_str(), p.c_str()) != 0)
        throw std::runtime_error(cannotWrite(p.string(), folder));
}

void check(const SubprocessResult &r, const std::string &what)
{
    if (r.exitCode != 0)
        throw std::runtime_error(what + " fehlgeschlagen:\n" + r.out + r.err);
}

// The database files are the company's data: group may use them, others not.
void restrictModes(const Database &db)
{
    std::error_code ec;
    for (const std::string &folder : {db.dir, db.journalDir})
        for (const auto &entry : fs::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("tavrim.dat", 0) == 0 || name.rfind("tavrim.mjl", 0) == 0)
                chmod(entry.path().c_str(), 0660);
        }
    // The hashes' database and journal: the server's user alone.
    for (const auto &entry : fs::directory_iterator(hashStoreFolder(db.dir), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("auth.dat", 0) == 0 || name.rfind("auth.mjl", 0) == 0)
            chmod(entry.path().c_str(), 0600);
    }
}

} // namespace

std::string findGtmDist()
{
    if (const char *env = std::getenv("gtm_dist"); env && *env && usableDist(env))
        return fs::weakly_canonical(env).string();
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(debianGtmFolder, ec))
        if (entry.is_directory() && usableDist(entry.path()))
            candidates.push_back(entry.path());
    if (candidates.empty())
        throw std::runtime_error("GT.M nicht gefunden: weder $gtm_dist noch " + std::string(debianGtmFolder)
                                 + " enthält eine Installation (Debian-Paket fis-gtm)");
    std::sort(candidates.begin(), candidates.end());
    return candidates.back().string();
}

Database prepareEnvironment(const std::string &dbDir)
{
    Database db;
    db.dist = findGtmDist();
    std::error_code ec;
    fs::create_directories(dbDir, ec);
    if (!fs::is_directory(dbDir))
        throw std::runtime_error("Datenbankordner " + dbDir + " kann nicht angelegt werden");
    db.dir = fs::canonical(dbDir).string();
    db.gld = db.dir + "/tavrim.gld";
    db.dat = db.dir + "/tavrim.dat";
    db.journalDir = db.dir + "/journal";
    db.mjl = db.journalDir + "/tavrim.mjl";
    db.routines = db.dir + "/routines";
    db.callIns = db.routines + "/tavrimd.ci";
    db.backupTemp = db.dir + "/sicherung";
    fs::create_directories(db.routines, ec);
    fs::create_directories(db.dir + "/tmp", ec); // the server processes' private temp folders
    fs::create_directories(db.journalDir, ec);
    if (fs::create_directories(db.backupTemp, ec))
        chmod(db.backupTemp.c_str(), 0700);
    chmod(db.dir.c_str(), 0770);

    for (const EmbeddedFile &f : embeddedFiles())
        writeIfChanged(fs::path(db.routines) / f.name, std::string(f.content, f.size), db.dir);

    // A clean GT.M environment of our own; M mode, so bytes pass unchanged.
    for (const char *name : {"gtm_chset", "gtm_etrap", "gtm_ztrap_form", "gtm_zinterrupt", "gtm_principal",
                             "gtm_local_collate", "gtm_collate", "gtm_ci", "gtm_prompt", "gtmroutines"})
        unsetenv(name);
    setenv("gtm_dist", db.dist.c_str(), 1);
    setenv("gtmgbldir", db.gld.c_str(), 1);
    const std::string routines = db.routines + "(" + db.routines + ") " + db.dist + "/libgtmutil.so";
    setenv("gtmroutines", routines.c_str(), 1);
    setenv("GTMCI", db.callIns.c_str(), 1);
    // A replicated folder (replica init) has its instance file; every process needs to know it.
    if (const std::string instance = db.dir + "/tavrim.repl"; fs::exists(instance, ec))
        setenv("gtm_repl_instance", instance.c_str(), 1);
    else
        unsetenv("gtm_repl_instance");
    return db;
}

// The hashes' region (see HashStore.h): in the global directory, its
// database file and its journal, all in the folder connection processes cannot see.
void ensureHashRegion(const Database &db)
{
    const std::string folder = hashStoreFolder(db.dir), file = hashDatabaseFile(db.dir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    chmod(folder.c_str(), 0700);
    if (fs::exists(file, ec) && fs::exists(hashJournalFile(db.dir), ec))
        return; // both made after the region's entry in the global directory
    const SubprocessResult shown = runProgram({db.mumps(), "-run", "GDE"}, "show -name\nexit\n");
    if ((shown.out + shown.err).find(std::string(hashGlobal).substr(1)) == std::string::npos) {
        const std::string gde = std::string("add -segment ") + hashRegion + " -file_name=" + file
            + "\n"
              "change -segment "
            + hashRegion
            + " -block_size=4096 -allocation=100 -extension_count=100\n"
              "add -region "
            + hashRegion + " -dynamic_segment=" + hashRegion
            + " -record_size=4096 -key_size=1019\n"
              "add -name "
            + std::string(hashGlobal).substr(1) + " -region=" + hashRegion
            + "\n"
              "exit\n";
        const SubprocessResult r = runProgram({db.mumps(), "-run", "GDE"}, gde);
        if (r.exitCode != 0 || r.out.find("-E-") != std::string::npos || r.err.find("-E-") != std::string::npos)
            throw std::runtime_error("Anlegen der Region der Passwort-Hashes fehlgeschlagen:\n" + r.out + r.err);
    }
    if (!fs::exists(file, ec))
        check(runProgram({db.mupip(), "create", "-region=" + std::string(hashRegion)}),
              "Anlegen der Datenbank der Passwort-Hashes");
    std::vector<std::string> journal = {db.mupip(), "set", "-journal=enable,on,before,file=" + hashJournalFile(db.dir),
                                        "-region", hashRegion};
    // A replicated folder sends the hashes to its replicas like everything else.
    if (std::getenv("gtm_repl_instance"))
        journal.push_back("-replication=on");
    check(runProgram(journal), "Einschalten des Journals der Passwort-Hashes");
}

void ensureDatabase(const Database &db)
{
    std::error_code ec;
    if (!fs::exists(db.gld, ec)) {
        // The file name must end its line: GDE would read later qualifiers as part of it.
        const std::string gde = "change -segment DEFAULT -file_name=" + db.dat
            + "\n"
              "change -segment DEFAULT -block_size=4096 -allocation=2000 -extension_count=2000\n"
              "change -region DEFAULT -record_size=1048576 -key_size=1019\n"
              "exit\n";
        const SubprocessResult r = runProgram({db.mumps(), "-run", "GDE"}, gde);
        if (r.exitCode != 0 || r.out.find("-E-") != std::string::npos || r.err.find("-E-") != std::string::npos) {
            fs::remove(db.gld, ec);
            throw std::runtime_error("Anlegen des Globalverzeichnisses fehlgeschlagen:\n" + r.out + r.err);
        }
    }
    if (!fs::exists(db.dat, ec)) {
        check(runProgram({db.mupip(), "create", "-region=DEFAULT"}), "Anlegen der Datenbank");
        check(runProgram({db.mupip(), "set", "-journal=enable,on,before,file=" + db.mjl, "-region", "DEFAULT"}),
              "Einschalten des Journals");
    }
    ensureHashRegion(db);
    restrictModes(db);
}

void moveJournal(const Database &db)
{
    // Journals of older databases lay beside the database; the folder of
    // their own lets connection processes write the journal files a switch
    // (mupip backup -newjnlfiles) makes, and nothing else of the folder.
    std::error_code ec;
    if (fs::exists(db.mjl, ec) || !fs::exists(db.dir + "/tavrim.mjl", ec))
        return;
    std::vector<std::string> journal = {db.mupip(), "set", "-journal=enable,on,before,file=" + db.mjl, "-region",
                                        "DEFAULT"};
    // Without it mupip would leave replication switched off for the region.
    if (std::getenv("gtm_repl_instance"))
        journal.push_back("-replication=on");
    check(runProgram(journal), "Verlegen des Journals nach " + db.journalDir);
    restrictModes(db);
}

void recoverDatabase(const Database &db)
{
    recoverAfterCrash(db);
    restrictModes(db);
}

void compileRoutines(const Database &db)
{
    // Every start compiles afresh and compares: an object that differs from
    // what our own source gives (whatever its time stamp says) is replaced,
    // and nothing but our files stays in the folder.
    std::vector<std::string> ours;
    for (const EmbeddedFile &f : embeddedFiles()) {
        const std::string name = f.name;
        ours.push_back(name);
        if (name.size() < 3 || name.substr(name.size() - 2) != ".m")
            continue;
        const std::string objName = name.substr(0, name.size() - 2) + ".o";
        ours.push_back(objName);
        const fs::path src = fs::path(db.routines) / name;
        const fs::path obj = fs::path(db.routines) / objName;
        std::error_code ec;
        // Compiled aside and renamed, so a running process never sees half an object.
        const fs::path tmpDir = fs::path(db.routines) / (".build" + std::to_string(getpid()));
        fs::create_directories(tmpDir, ec);
        const fs::path tmp = tmpDir / obj.filename();
        const SubprocessResult r = runProgram({db.mumps(), "-object=" + tmp.string(), src.string()});
        if (r.exitCode == 0 && !(fs::exists(obj, ec) && readFile(obj) == readFile(tmp)))
            fs::rename(tmp, obj, ec);
        fs::remove_all(tmpDir, ec);
        check(r, "Übersetzen von " + name);
    }
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(db.routines, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::find(ours.begin(), ours.end(), name) == ours.end() && name.rfind(".build", 0) != 0)
            fs::remove_all(entry.path(), ec);
    }
}

} // namespace tavrimd
