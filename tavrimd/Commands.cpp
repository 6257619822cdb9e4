#include "Commands.h"

#include "GtmEngine.h"
#include "HashStore.h"
#include "Subprocess.h"
#include "Zwr.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <stdexcept>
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

void loadZwr(const Database &db, const std::string &text)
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
    // Password hashes go to their own store, not into the database.
    std::vector<ZwrNodeParts> hashes;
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
            if (isPasswordHashNode(node)) {
                hashes.push_back(node);
                continue;
            }
            normalised += line + '\n';
            ++nodeLines;
        }
    }
    // An empty database's extract: nothing to load (mupip load would refuse it).
    if (nodeLines == 0) {
        storePasswordHashes(db.dir, hashes);
        return;
    }
    const fs::path file = fs::path(db.dir) / ("load-" + std::to_string(getpid()) + ".zwr");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << normalised;
        if (!out)
            throw std::runtime_error("Kann die Ladedatei nicht schreiben");
    }
    const SubprocessResult r = runProgram({db.mupip(), "load", "-format=zwr", file.string()});
    std::error_code ec;
    fs::remove(file, ec);
    // mupip load reports bad lines but may still exit 0; its report counts them.
    if (r.exitCode != 0 || r.err.find("-E-") != std::string::npos || r.out.find("-E-") != std::string::npos)
        throw std::runtime_error("Laden fehlgeschlagen:\n" + r.out + r.err);
    storePasswordHashes(db.dir, hashes);
}

std::string extractZwr(const Database &db)
{
    const fs::path file = fs::path(db.dir) / ("extract-" + std::to_string(getpid()) + ".zwr");
    const SubprocessResult r = runProgram({db.mupip(), "extract", "-format=zwr", file.string()});
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::error_code ec;
    fs::remove(file, ec);
    // An empty database is no failure: the extract is then its header alone.
    if (r.exitCode != 0 && (r.out + r.err).find("NOSELECT") != std::string::npos) {
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        std::strftime(date, sizeof date, "%d-%b-%Y  %H:%M:%S", &t);
        std::string upper = date;
        for (auto &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return "GT.M MUPIP EXTRACT\n" + upper + " ZWR\n" + passwordHashLines(db.dir);
    }
    if (r.exitCode != 0)
        throw std::runtime_error("Extrahieren fehlgeschlagen:\n" + r.out + r.err);
    // The hashes come after the database's nodes, in the form load takes.
    return text + passwordHashLines(db.dir);
}

void moveHashesOutOfTheDatabase(const Database &db)
{
    const fs::path file = fs::path(db.dir) / ("hashes-" + std::to_string(getpid()) + ".zwr");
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
    std::error_code ec;
    fs::remove(file, ec);
    if (r.exitCode != 0 || hashes.empty())
        return;   // no ^ParPersEdv at all, or no hash in it
    // A hash set since (passwd, load) is newer than one left in the database.
    storePasswordHashes(db.dir, hashes, false);
    const SubprocessResult k = runProgram({db.mumps(), "-run", "HASHKILL^TAVRIMX"});
    if (k.exitCode != 0)
        throw std::runtime_error("Die Passwort-Hashes lassen sich nicht aus der Datenbank entfernen:\n" + k.out + k.err);
}

std::string hashPassword(const std::string &password)
{
    initSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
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

void setPassword(const Database &db, const std::string &firma, const std::string &login, const std::string &password)
{
    if (password.empty())
        throw std::runtime_error("Leeres Passwort: nichts geändert");
    const std::string hash = hashPassword(password);
    GtmEngine engine(false);
    try {
        if (engine.record("^ParPersEdv", firma, login) == 0)
            throw std::runtime_error("Firma " + firma + " hat keinen Benutzer " + login);
        ZwrNodeParts node{"ParPersEdv", {firma, login, "PasswortHash"}, hash};
        storePasswordHashes(db.dir, {node});
    } catch (const GtmCallError &e) {
        throw std::runtime_error("GT.M-Fehler " + std::to_string(e.error.number) + ": " + e.error.text);
    }
}

} // namespace tavrimd
