#pragma once

#include "gtm/Replication.h"
#include "gtm/Subprocess.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrimd {

// The ends of the replication links this instance runs: GT.M's receiver server
// on a replica, one active source server per replica on a primary; over TLS
// (ReplicationTls.h) unless the link is plain; and the watch that starts one
// again when GT.M ended it. `replica` names the source server's replica;
// nullptr stands for the receiver.

// The journal pool's source server without a target: it keeps the pool that
// updates need, and says whether this instance takes updates at all.
inline constexpr const char *passiveSlot = "passiv";
inline constexpr const char *poolSize = "-buffsize=8388608";

std::string replicationFolder(const Database &db);

// mupip with these arguments; a failure as std::runtime_error naming `what` with mupip's words.
SubprocessResult mupip(const Database &db, std::vector<std::string> args);
void requireSuccess(const SubprocessResult &r, const std::string &what);

// Before any helper starts: TLS needs the plug-in and the instance's files.
void checkLinkSecurity(const Database &db, const ReplicationOptions &options);
// "über TLS" or "unverschlüsselt (--replication-plain)", for the log.
const char *linkKind(const ReplicationOptions &options);

SubprocessResult startLink(const Database &db, const ReplicationOptions &options, const ReplicaTarget *replica);
// startLink, except that an end GT.M ended at once because the other refused
// TLS (or spoke none) is left to the watch: one wrong peer does not keep this
// instance from serving. Any other failure throws.
void startOrLeaveToWatch(const Database &db, const ReplicationOptions &options, const ReplicaTarget *replica,
                         const std::string &what);
bool linkAlive(const Database &db, const ReplicaTarget *replica);
// Why the end's last link failed on TLS (German), or nothing.
std::string linkFailure(const Database &db, const ReplicaTarget *replica);
// For status: a line per link of this instance whose last attempt TLS refused.
std::string linkFailures(const Database &db, bool replica);

// The watch: a process of its own while serve runs (see watchLinks in the
// .cpp); its process id, which stopLinkWatch ends and waits for.
pid_t startLinkWatch(const Database &db, const ReplicationOptions &options);
void stopLinkWatch(pid_t watch);

} // namespace tavrimd
