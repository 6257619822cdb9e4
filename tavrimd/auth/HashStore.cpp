/*
 * Translates password hash nodes between their ^ParPersEdv form and the global that stores them,
 * and moves them in and out of the database by running mupip. storePasswordHashes() builds a ZWR
 * extract in memory, leaving out users that storedUsers() found when existing hashes are to be
 * kept, and has mupip load it. The path functions fix where the region's files lie under the
 * database folder.
 */
#include "auth/HashStore.h"

#include "gtm/Subprocess.h"

#include <set>
#include <sodium.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace tavrimd {

namespace {

constexpr const char *hashNode = "PasswortHash";
constexpr const char *regionPrefix = "^TAVRIMPW(";
constexpr const char *nodePrefix = "^ParPersEdv(";

using Key = std::pair<std::string, std::string>; // firma, login

// The users that have a hash in the region already.
std::set<Key> storedUsers(const Database &db)
{
    SubprocessResult r = runProgram({db.mupip(), "extract", "-select=TAVRIMPW", "-format=zwr", "-stdout"});
    std::set<Key> users;
    size_t pos = 0;
    ZwrNodeParts node;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(pos, end - pos);
        pos = end + 1;
        if (isHashRegionLine(line) && parseZwrNode(hashNodeLine(line), node) && isPasswordHashNode(node))
            users.insert({node.subscripts[0], node.subscripts[1]});
    }
    // The extract's output holds every stored hash, so it is wiped before its memory is freed.
    sodium_memzero(r.out.data(), r.out.size());
    return users;
}

} // namespace

std::string hashStoreFolder(const std::string &dbDir)
{
    return dbDir + "/auth";
}

std::string hashDatabaseFile(const std::string &dbDir)
{
    return hashStoreFolder(dbDir) + "/auth.dat";
}

std::string hashJournalFile(const std::string &dbDir)
{
    return hashStoreFolder(dbDir) + "/auth.mjl";
}

std::string formerHashFile(const std::string &dbDir)
{
    return hashStoreFolder(dbDir) + "/passwords.zwr";
}

bool isPasswordHashNode(const ZwrNodeParts &node)
{
    return node.global == "ParPersEdv" && node.subscripts.size() == 3 && node.subscripts[2] == hashNode;
}

std::string hashRegionLine(const ZwrNodeParts &node)
{
    // The first two subscripts are read unchecked, so the node must have passed
    // isPasswordHashNode().
    return zwrNode("TAVRIMPW", {node.subscripts[0], node.subscripts[1], hashNode}, node.value);
}

bool isHashRegionLine(const std::string &line)
{
    return line.rfind(regionPrefix, 0) == 0;
}

std::string hashNodeLine(const std::string &regionLine)
{
    // Only the prefix is exchanged: ^TAVRIMPW("1","DEMO","PasswortHash")="x" becomes
    // ^ParPersEdv("1","DEMO","PasswortHash")="x". The line must have passed isHashRegionLine().
    return nodePrefix + regionLine.substr(std::char_traits<char>::length(regionPrefix));
}

void storePasswordHashes(const Database &db, const std::vector<ZwrNodeParts> &nodes, bool replace)
{
    if (nodes.empty())
        return;
    // With replace the set stays empty, so no extract is run and every node is loaded.
    const std::set<Key> stored = replace ? std::set<Key>{} : storedUsers(db);
    // A ZWR extract begins with two header lines, which mupip load expects before the first node.
    std::string text = "GT.M MUPIP EXTRACT\ntavrimd ZWR\n";
    size_t lines = 0;
    for (const ZwrNodeParts &n : nodes)
        if (!stored.count({n.subscripts[0], n.subscripts[1]})) {
            text += hashRegionLine(n) + '\n';
            ++lines;
        }
    if (lines == 0)
        return;
    // From an in-memory file: no copy of the hashes is left on disk.
    const int fd = memfd_create("tavrimd-hashes", 0);
    // Flags of 0 leave close-on-exec unset, so the descriptor can survive into mupip.
    bool written = fd >= 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t w = write(fd, text.data() + done, text.size() - done);
        written = w > 0;
        done += written ? size_t(w) : 0;
    }
    sodium_memzero(text.data(), text.size());
    if (!written) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("Kann die Passwort-Hashes nicht schreiben: kein Speicher");
    }
    // Opening /dev/fd/N gives mupip a file position of its own at 0, so no rewind is needed after
    // writing.
    const SubprocessResult r = runProgram({db.mupip(), "load", "-format=zwr", "/dev/fd/" + std::to_string(fd)});
    close(fd);
    // Errors are also looked for as "-E-" in both outputs, so one reported despite exit code 0
    // still throws.
    if (r.exitCode != 0 || r.err.find("-E-") != std::string::npos || r.out.find("-E-") != std::string::npos)
        throw std::runtime_error("Kann die Passwort-Hashes nicht schreiben:\n" + r.out + r.err);
}

} // namespace tavrimd
