#pragma once

#include <string>

namespace tavrimd {

// One database folder: the global directory, the database file, its journal
// and the routines and call-in table that tavrimd's GT.M processes use.
struct Database
{
    std::string dist; // the GT.M installation
    std::string dir;  // the database folder, absolute
    std::string gld;
    std::string dat;
    std::string journalDir; // the journal and its earlier generations
    std::string mjl;
    std::string routines; // our M routines and their objects
    // Where an online back-up keeps its temporary files ($gtm_baktmpdir of
    // the administrator's mupip): GT.M's updating processes write the
    // before-images of changed blocks there while the back-up runs.
    std::string backupTemp;
    std::string callIns;

    std::string mupip() const { return dist + "/mupip"; }
    std::string mumps() const { return dist + "/mumps"; }
};

// The GT.M installation: $gtm_dist when it is set and usable, otherwise the
// newest one in Debian's folder. Throws std::runtime_error when there is none.
std::string findGtmDist();

// Makes the folder if needed, writes our routines and call-in table into it
// and sets the environment that GT.M processes started from here need.
// Does not touch the database itself.
Database prepareEnvironment(const std::string &dbDir);

// Creates global directory, database and before-image journal on first use.
void ensureDatabase(const Database &db);

// Brings a database back into service after processes were killed: a plain
// rundown when that is enough, otherwise a backward journal recovery.
void recoverDatabase(const Database &db);

// Moves the journal of a database made before it had a folder of its own
// (serve, before any connection process runs).
void moveJournal(const Database &db);

// Compiles the routines so that connection processes never race to do it,
// replaces objects that differ from our sources' and removes any other file
// from the routines folder.
void compileRoutines(const Database &db);

} // namespace tavrimd
