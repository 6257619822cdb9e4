#pragma once

#include "gtm/GtmEnvironment.h"

#include <string>
#include <vector>

namespace tavrimd {

// GT.M's logical multi-site replication for one database folder: the instance
// file, the role this instance last served in, and the helper processes
// (source server, receiver server, update process) that serve starts and stops.

// A replica the primary sends to: GT.M checks the instance name on connecting.
struct ReplicaTarget
{
    std::string name; // the replica's instance name (replica init --name)
    std::string host;
    int port = 0; // the replica's --replication-port
};

struct ReplicationOptions
{
    std::vector<ReplicaTarget> replicateTo; // primary: where to send
    std::string replicaOf;                  // replica: the primary's address, as the admin gave it
    int replicationPort = 0;                // replica: where the receiver listens
    bool plain = false;                     // --replication-plain: the link without TLS
    bool replica() const { return replicationPort > 0; }
};

enum class Role {
    NotReplicated,
    New,
    Primary,
    Replica
};

// NAME@HOST:PORT[,NAME@HOST:PORT...]
std::vector<ReplicaTarget> parseReplicaTargets(const std::string &text);

// Whether the folder has an instance file (replica init was run).
bool isReplicated(const Database &db);
Role currentRole(const Database &db);

// Instance file, replication on in the journal and the instance's TLS files
// (ReplicationTls.h). The server must not run. On a folder replicated before
// its link had TLS, makes only the TLS files.
void initReplication(const Database &db, const std::string &instanceName);

// Before anything else in serve: refuses a second serve on the folder (the
// lock lasts as long as this process and its children live) and a role that
// does not fit the options (a replica serving as primary before promote).
void claimFolder(const Database &db, const ReplicationOptions &options);

// Brings a replicated database back into service after a crash (rollback of
// what the journal holds beyond the last consistent state). As a replica
// after having been the primary, it first asks the new primary which
// transactions it holds (fetchresync) and sets aside what only this instance
// had in DIR/replikation/verloren-*.txt.
void recoverReplicated(const Database &db, const ReplicationOptions &options);

// The helper processes for the time serve runs. Started before the listener's
// children open the database (updates on a replicated instance need the
// journal pool); stopped after they left.
class ReplicationHelpers
{
public:
    ReplicationHelpers(const Database &db, const ReplicationOptions &options);
    ~ReplicationHelpers();
    ReplicationHelpers(const ReplicationHelpers &) = delete;
    ReplicationHelpers &operator=(const ReplicationHelpers &) = delete;
    // Primary: waits (at most limitSeconds) until every replica confirmed all
    // transactions; replica: until the update process applied all it received.
    // A replica whose link failed on TLS is not waited for. Then stops the
    // helpers. Returns false when a backlog was left.
    bool stop(int limitSeconds = 30);

private:
    const Database &m_db;
    ReplicationOptions m_options;
    bool m_running = false;
    int m_watch = -1; // the process that starts a link server again when it ended (watchLinks)
};

// What `tavrimd status` prints: role, backlog, last sequence number (German).
std::string replicationStatus(const Database &db);

// Makes a replica the primary; its serve must have ended.
void promote(const Database &db);

} // namespace tavrimd
