/*
 * Builds a private copy of the GT.M installation folder out of symbolic links, with a restrict.txt
 * of its own, in a ".neu" folder that takes the final name only once it is complete.
 */
#include "gtm/RestrictedDist.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace tavrimd {

namespace fs = std::filesystem;

std::string restrictedDistFolder(const std::string &dbDir)
{
    return dbDir + "/gtmdist";
}

void makeRestrictedDist(const Database &db)
{
    const fs::path folder = restrictedDistFolder(db.dir);
    const fs::path building = folder.string() + ".neu";
    std::error_code ec;
    fs::remove_all(building, ec);
    if (!fs::create_directory(building, ec))
        throw std::runtime_error("Kann den Ordner " + building.string() + " nicht anlegen: " + ec.message());
    for (const fs::directory_entry &entry : fs::directory_iterator(db.dist, ec)) {
        // A link of this name would lead the write below into the installation's own file.
        if (entry.path().filename() == "restrict.txt")
            continue;
        fs::create_symlink(entry.path(), building / entry.path().filename(), ec);
        if (ec)
            throw std::runtime_error("Kann " + (building / entry.path().filename()).string()
                                     + " nicht anlegen: " + ec.message());
    }
    // If the installation cannot be opened, the iterator starts at its end and the loop is
    // skipped; ec still holds the reason.
    if (ec)
        throw std::runtime_error("Kann " + db.dist + " nicht lesen: " + ec.message());
    const fs::path restrict = building / "restrict.txt";
    {
        std::ofstream out(restrict);
        out << "ZBREAK\n";
        if (!out.flush())
            throw std::runtime_error("Kann " + restrict.string() + " nicht schreiben");
    }
    chmod(restrict.c_str(), 0444);
    chmod(building.c_str(), 0755);
    // rename does not replace a folder that has entries, so the old one goes first.
    fs::remove_all(folder, ec);
    fs::rename(building, folder, ec);
    if (ec)
        throw std::runtime_error("Kann " + folder.string() + " nicht anlegen: " + ec.message());
}

} // namespace tavrimd
