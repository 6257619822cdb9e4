#include "admin/Commands.h"

#include "gtm/Durability.h"
#include "gtm/GtmEngine.h"
#include "auth/HashStore.h"
#include "admin/LoadMarker.h"
#include "gtm/Subprocess.h"
#include "gtm/Zwr.h"

#include <cctype>
#include <ctime>
#include <sodium.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavrimd {

namespace {

// The two header lines of GT.M's ZWR extract.
constexpr const char *zwrHeader = "GT.M MUPIP EXTRACT\ntavrimd load ZWR\n";

void initSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium kann nicht gestartet werden");
}

} // namespace

size_t loadZwr(const Database &db, const std::string &text, const LoadSource &source)
{
    // mupip load reads the ZWR itself; it stores literal values only and
    // runs nothing from the file. The header is two lines, the second ending
    // in "ZWR", as GT.M's extract writes them; text without them gets ours.
    const bool hasHeader = [&] {
        const size_t first = text.find('\n');
        if (text.empty() || text[0] == '^' || first == std::string::npos)
            return false;
        std::string second = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
        if (!second.empty() && second.back() == '\r')
            second.pop_back();
        return second.size() >= 3 && second.compare(second.size() - 3, 3, "ZWR") == 0;
    }();
    // mupip load is lenient with damaged lines (an unclosed string loads as
    // ""); check every node line first, so a bad file changes nothing. What
    // mupip gets has plain line ends: it reads a carriage return as data.
    std::string normalised = hasHeader ? "" : zwrHeader;
    size_t nodeLines = 0;
    // Password hashes go to their own region, never into ^ParPersEdv.
    ZwrNodeParts node;
    {
        size_t lineNo = 0, pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (hasHeader && lineNo <= 2) {
                normalised += line + '\n';
                continue;
            }
            if (line.empty())
                continue;
            if (!parseZwrNode(line, node))
                throw std::runtime_error("Laden fehlgeschlagen: Zeile " + std::to_string(lineNo)
                                         + " ist keine gültige ZWR-Zeile: " + line.substr(0, 200));
            normalised += (isPasswordHashNode(node) ? hashRegionLine(node) : line) + '\n';
            ++nodeLines;
        }
    }
    // An empty database's extract: nothing to load (mupip load would refuse it).
    if (nodeLines == 0)
        return 0;
    // mupip load reads the text from an in-memory file: no copy of it is ever
    // left on disk, whatever becomes of this process.
    const int fd = memfd_create("tavrimd-load", 0);
    if (fd < 0)
        throw std::runtime_error("Laden fehlgeschlagen: kein Speicher für die Ladedatei");
    for (size_t done = 0; done < normalised.size();) {
        const ssize_t w = write(fd, normalised.data() + done, normalised.size() - done);
        if (w <= 0) {
            close(fd);
            throw std::runtime_error("Laden fehlgeschlagen: kein Speicher für die Ladedatei");
        }
        done += size_t(w);
    }
    LoadMarker marker(db);
    marker.begin(source.what, source.repeat);
    const SubprocessResult r = runProgram({db.mupip(), "load", "-format=zwr", "/dev/fd/" + std::to_string(fd)});
    close(fd);
    // mupip load reports bad lines but may still exit 0; its report counts them.
    if (r.exitCode != 0 || r.err.find("-E-") != std::string::npos || r.out.find("-E-") != std::string::npos)
        throw std::runtime_error("Laden fehlgeschlagen:\n" + r.out + r.err + "\n" + marker.warning());
    // Complete only once it is on disk: mupip's last journal records may still
    // be in the shared buffers of a running server.
    try {
        GtmEngine engine(false);
        std::string unused;
        engine.get(hashGlobal, "0", "0", "PasswortHash", unused); // opens the hashes' region: its journal too
        JournalHardening().harden();
    } catch (const GtmCallError &e) {
        throw std::runtime_error("Laden nicht gesichert: GT.M-Fehler " + std::to_string(e.error.number) + ": "
                                 + e.error.text + "\n" + marker.warning());
    }
    marker.finish();
    return nodeLines;
}

std::string extractZwr(const Database &db)
{
    // Straight to us through a pipe: no copy of the data on disk, even if this is killed.
    const SubprocessResult r = runProgram({db.mupip(), "extract", "-format=zwr", "-stdout"});
    // An empty database is no failure: the extract is then its header alone.
    if (r.exitCode != 0 && (r.out + r.err).find("NOSELECT") != std::string::npos) {
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        std::strftime(date, sizeof date, "%d-%b-%Y  %H:%M:%S", &t);
        std::string upper = date;
        for (auto &c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return "GT.M MUPIP EXTRACT\n" + upper + " ZWR\n";
    }
    if (r.exitCode != 0)
        throw std::runtime_error("Extrahieren fehlgeschlagen:\n" + r.out + r.err);
    // The hashes come after the database's nodes, in the form load takes.
    std::string text, hashes;
    for (size_t pos = 0; pos < r.out.size();) {
        size_t end = r.out.find('\n', pos);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(pos, end - pos);
        pos = end + 1;
        (isHashRegionLine(line) ? hashes : text) += (isHashRegionLine(line) ? hashNodeLine(line) : line) + '\n';
    }
    return text + hashes;
}

void moveHashesIntoTheirRegion(const Database &db)
{
    // The hashes file of the version before the region: newer than any hash
    // still in ^ParPersEdv, older than one set since (passwd, load).
    const std::string former = formerHashFile(db.dir);
    std::error_code ec;
    if (fs::exists(former, ec)) {
        std::vector<ZwrNodeParts> hashes;
        {
            std::ifstream in(former, std::ios::binary);
            std::string line;
            ZwrNodeParts node;
            while (std::getline(in, line))
                if (parseZwrNode(line, node) && isPasswordHashNode(node))
                    hashes.push_back(node);
        }
        storePasswordHashes(db, hashes, false);
        fs::remove(former, ec);
    }
    // Made in the hashes' own folder (0700), so no copy of them lies open anywhere.
    const fs::path file = fs::path(hashStoreFolder(db.dir)) / ("from-database-" + std::to_string(getpid()) + ".zwr");
    const SubprocessResult r = runProgram({db.mupip(), "extract", "-select=ParPersEdv", "-format=zwr", file.string()});
    std::vector<ZwrNodeParts> hashes;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        ZwrNodeParts node;
        while (std::getline(in, line))
            if (parseZwrNode(line, node) && isPasswordHashNode(node))
                hashes.push_back(node);
    }
    fs::remove(file, ec);
    if (r.exitCode != 0 || hashes.empty())
        return; // no ^ParPersEdv at all, or no hash in it
    storePasswordHashes(db, hashes, false);
    const SubprocessResult k = runProgram({db.mumps(), "-run", "HASHKILL^TAVRIMX"});
    if (k.exitCode != 0)
        throw std::runtime_error("Die Passwort-Hashes lassen sich nicht aus der Datenbank entfernen:\n" + k.out
                                 + k.err);
}

std::string hashPassword(const std::string &password)
{
    initSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("Zu wenig Speicher für das Passwort-Hash");
    return hash;
}

std::string randomPassword()
{
    initSodium();
    // No 0/O or 1/l/I: the password is read off a terminal.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string pw;
    for (int i = 0; i < 14; ++i)
        pw += alphabet[randombytes_uniform(sizeof alphabet - 1)];
    return pw;
}

void setPassword(const Database &, const std::string &firma, const std::string &login, const std::string &password)
{
    if (password.empty())
        throw std::runtime_error("Leeres Passwort: nichts geändert");
    const std::string hash = hashPassword(password);
    GtmEngine engine(false);
    try {
        if (engine.record("^ParPersEdv", firma, login) == 0)
            throw std::runtime_error("Firma " + firma + " hat keinen Benutzer " + login);
        engine.put(hashGlobal, firma, login, "PasswortHash", hash);
        JournalHardening().harden();
    } catch (const GtmCallError &e) {
        throw std::runtime_error("GT.M-Fehler " + std::to_string(e.error.number) + ": " + e.error.text);
    }
}

} // namespace tavrimd
