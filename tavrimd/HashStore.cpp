/*
 * Keeps one password hash per firma and login in a text file of node lines. Each operation reads
 * the whole file into a map sorted by that pair; storing merges new nodes into the map and writes
 * it out again, while lookup and listing only read. Nothing stays in memory between calls, so each
 * call sees the file as it stands.
 */
#include "HashStore.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

constexpr const char *hashNode = "PasswortHash";

using Key = std::pair<std::string, std::string>;   // firma, login

// A file that cannot be opened gives an empty map, so a store not yet created reads as one without
// users. If a user occurs twice, the later line wins.
std::map<Key, std::string> readStore(const std::string &file)
{
    std::map<Key, std::string> hashes;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    ZwrNodeParts node;
    while (std::getline(in, line))
        if (parseZwrNode(line, node) && isPasswordHashNode(node))
            hashes[{node.subscripts[0], node.subscripts[1]}] = node.value;
    return hashes;
}

} // namespace

std::string hashStoreFolder(const std::string &dbDir)
{
    return dbDir + "/auth";
}

std::string hashStoreFile(const std::string &dbDir)
{
    return hashStoreFolder(dbDir) + "/passwords.zwr";
}

bool isPasswordHashNode(const ZwrNodeParts &node)
{
    // The size test must come first: it guards subscripts[2] here and the unchecked subscripts 0
    // and 1 elsewhere.
    return node.global == "ParPersEdv" && node.subscripts.size() == 3 && node.subscripts[2] == hashNode;
}

void storePasswordHashes(const std::string &dbDir, const std::vector<ZwrNodeParts> &nodes, bool replace)
{
    if (nodes.empty())
        return;
    const std::string folder = hashStoreFolder(dbDir), file = hashStoreFile(dbDir);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories leaves the mode of an existing folder alone, so it is set on every store.
    chmod(folder.c_str(), 0700);
    std::map<Key, std::string> hashes = readStore(file);
    // For two nodes of one user in the same call, the last wins with replace, the first without.
    for (const ZwrNodeParts &n : nodes)
        if (replace || !hashes.count({n.subscripts[0], n.subscripts[1]}))
            hashes[{n.subscripts[0], n.subscripts[1]}] = n.value;
    const std::string tmp = file + ".tmp" + std::to_string(getpid());
    {
        const mode_t old = umask(077);
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        umask(old);
        for (const auto &[key, hash] : hashes)
            out << zwrNode("ParPersEdv", {key.first, key.second, hashNode}, hash) << '\n';
        out.flush();
        if (!out) {
            fs::remove(tmp, ec);
            throw std::runtime_error("Kann die Passwort-Hashes nicht schreiben: " + tmp);
        }
    }
    // Source and target share a folder, so the rename swaps the file in one step and a reader
    // finds either the old content or the new.
    fs::rename(tmp, file);
}

std::string passwordHashLines(const std::string &dbDir)
{
    std::string text;
    for (const auto &[key, hash] : readStore(hashStoreFile(dbDir)))
        text += zwrNode("ParPersEdv", {key.first, key.second, hashNode}, hash) + '\n';
    return text;
}

bool findPasswordHash(const std::string &storeFile, const std::string &firma, const std::string &login,
                      std::string &hash)
{
    std::map<Key, std::string> hashes = readStore(storeFile);
    const auto it = hashes.find({firma, login});
    const bool found = it != hashes.end() && !it->second.empty();
    if (found)
        hash = it->second;
    for (auto &entry : hashes)
        sodium_memzero(entry.second.data(), entry.second.size());
    return found;
}

} // namespace tavrimd
