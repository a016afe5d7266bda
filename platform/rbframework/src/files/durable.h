// Putting written bytes and names on the disk: the syncs behind atomic saves
// (files.cpp) and durable batches (durable_batch.cpp). Internal. Each step
// gives why it failed, none when it did not.
#pragma once

#include <string>
#include <system_error>

namespace rb::durable {

// The reason the system call that just failed gave (EIO should it give
// none): read at once, before another call can change it.
std::error_code lastSystemError();
// The folder part of a path ("/" for a file at the root).
std::string folderOf(const std::string &path);
// Syncs the file at `path` (its bytes and attributes).
std::error_code syncFile(const std::string &path);
// Gives the temporary file `temp` the name `target`, over a file of that
// name when `replace`, else never (EEXIST when one is there).
std::error_code putInPlace(const std::string &temp, const std::string &target, bool replace);
// Syncs the folder that holds `path`, so that the names in it are on the
// disk; none as well on a file system that cannot sync a folder.
std::error_code syncFolderOf(const std::string &path);

}  // namespace rb::durable
