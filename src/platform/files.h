// Files and folders of the working folder.
#pragma once

#include <string>

namespace tavix::platform {

// The process's current working folder.
std::string working_folder();
// folder + the platform's separator + name, joined as texts.
std::string join(const std::string& folder, const std::string& name);
bool exists(const std::string& path);
bool is_directory(const std::string& path);
// The whole content; fails with an OSError naming the file.
std::string read_file(const std::string& path);
// Replaces the file's content without ever leaving a half-written file: the
// bytes go to a temporary file in the same folder, are flushed to disk, and
// the temporary file is renamed over the old one. Temporary files of the same
// file that an earlier write left behind (a crash before the rename) are
// removed first.
void write_file_atomic(const std::string& path, const std::string& bytes);
// Removes a folder and everything in it (links inside are removed, never
// followed); fails with an OSError, and so does a path that is a file or a
// link, which is left alone.
void remove_tree(const std::string& path);
// Creates the folder and every missing parent.
void make_dirs(const std::string& path);
// The value of an environment variable, or none.
const char* env(const char* name);

}  // namespace tavix::platform
