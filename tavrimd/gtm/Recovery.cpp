#include "gtm/Recovery.h"

#include "auth/HashStore.h"
#include "gtm/Subprocess.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace tavrimd {

namespace {

using Clock = std::chrono::steady_clock;

void logStep(const std::string &text)
{
    fprintf(stderr, "tavrimd: Wiederherstellung: %s\n", text.c_str());
    fflush(stderr);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The semaphore and shared memory ids in the database file's header, as
// `mupip ftok` shows them; -1 where there is none.
struct SharedResources
{
    int semaphore = -1;
    int memory = -1;
};

SharedResources resourcesOf(const Database &db, const std::string &file)
{
    const SubprocessResult r = runProgram({db.mupip(), "ftok", file});
    // "   FILE ::   SEMID [0x...] ::   SHMID [0x...] ::  KEY [...] :: FILEID"
    static const std::regex row(R"(::\s*(-?\d+)\s*\[0x[0-9a-fA-F]+\]\s*::\s*(-?\d+)\s*\[0x[0-9a-fA-F]+\])");
    std::smatch m;
    SharedResources res;
    const std::string text = r.out + r.err; // mupip writes its table to stderr
    if (r.exitCode == 0 && std::regex_search(text, m, row)) {
        res.semaphore = std::stoi(m[1]);
        res.memory = std::stoi(m[2]);
    }
    return res;
}

// Abandoned: the segment is the database's own (GT.M keeps the database
// file's path in it) and no process is attached to it any more.
enum class Segment {
    Gone,
    InUse,
    Foreign,
    Abandoned
};

Segment segmentState(const std::string &file, int shmid, unsigned long &attached)
{
    shmid_ds info{};
    if (shmctl(shmid, IPC_STAT, &info) != 0)
        return Segment::Gone;
    attached = info.shm_nattch;
    if (info.shm_nattch != 0)
        return Segment::InUse;
    void *p = shmat(shmid, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void *>(-1))
        return Segment::Foreign;
    const size_t probe = std::min<size_t>(info.shm_segsz, 1 << 16);
    const std::string_view head(static_cast<const char *>(p), probe);
    const bool ours = head.find(file) != std::string_view::npos;
    shmdt(p);
    return ours ? Segment::Abandoned : Segment::Foreign;
}

// What a reboot does: the dead processes' shared memory and semaphore go.
void removeAbandonedResources(const Database &db, const std::string &file)
{
    const SharedResources res = resourcesOf(db, file);
    if (res.memory < 0) {
        logStep("kein gemeinsamer Speicher der Datenbank mehr vorhanden");
        return;
    }
    unsigned long attached = 0;
    switch (segmentState(file, res.memory, attached)) {
    case Segment::Gone: logStep("der gemeinsame Speicher der beendeten Prozesse ist schon fort"); return;
    case Segment::InUse:
        logStep("an der Datenbank hängen noch " + std::to_string(attached)
                + " Prozesse; ihr gemeinsamer Speicher bleibt, GT.M wartet auf sie");
        return;
    case Segment::Foreign:
        logStep("gemeinsamer Speicher " + std::to_string(res.memory) + " gehört nicht zu dieser Datenbank; er bleibt");
        return;
    case Segment::Abandoned: break;
    }
    if (shmctl(res.memory, IPC_RMID, nullptr) == 0)
        logStep("gemeinsamer Speicher " + std::to_string(res.memory) + " der beendeten Prozesse entfernt");
    if (res.semaphore >= 0 && semctl(res.semaphore, 0, IPC_RMID) == 0)
        logStep("Semaphor " + std::to_string(res.semaphore) + " der beendeten Prozesse entfernt");
}

} // namespace

void recoverAfterCrash(const Database &db)
{
    const SubprocessResult rundown = runProgram({db.mupip(), "rundown", "-region", "*"});
    if (rundown.exitCode == 0)
        return;
    const auto start = Clock::now();
    const std::string said = rundown.err.substr(0, rundown.err.find('\n'));
    logStep("mupip rundown reicht nicht (" + said + "); die Datenbank wird aus dem Journal wiederhergestellt");
    // Each region has its own; the hashes' region is usually run down already.
    for (const std::string &file : {db.dat, hashDatabaseFile(db.dir)})
        removeAbandonedResources(db, file);
    logStep("mupip journal -recover -backward läuft ...");
    const SubprocessResult r = runProgram({db.mupip(), "journal", "-recover", "-backward", "*"});
    if (r.exitCode != 0)
        throw std::runtime_error("Wiederherstellen der Datenbank fehlgeschlagen:\n" + r.out + r.err);
    char took[64];
    snprintf(took, sizeof took, "%.2f", secondsSince(start));
    logStep(std::string("fertig nach ") + took + " s");
}

} // namespace tavrimd
