#pragma once

#include <string>

namespace tavrimd {

// Who works on a database folder. The files GT.M makes (database, journal,
// objects, shared memory) must belong to the user the server runs as; root
// working on that folder would leave files the server cannot write.

// Run by root on an existing folder that belongs to another user, the
// database commands work as that user (its own group and supplementary
// groups) and say so on stderr; a folder whose owner has no account is
// refused, naming the owner and the form that runs the command as it.
// Anyone else, or a folder of root's or not yet there: nothing changes.
void becomeFolderOwner(const std::string &folder, const std::string &command);

// serve --user NAME: root becomes NAME before the folder is touched. For
// anyone but root it is accepted only when the caller is NAME already.
void becomeUser(const std::string &name);

// The message for a file under the folder that cannot be written: its owner
// (or its folder's), the user this runs as, and the chown that fixes it.
std::string cannotWrite(const std::string &path, const std::string &folder);

} // namespace tavrimd
