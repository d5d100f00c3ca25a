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
// file that no write can still be using are removed first: this process's
// own, and any other untouched for ten minutes (a crash before the rename).
void write_file_atomic(const std::string& path, const std::string& bytes);
// The temporary file through which this process writes `path`: beside it,
// named "." + its name + ".tmp" + the process id + "." + a number drawn once
// per process.
std::string temporary_path(const std::string& path);
// Removes a folder and everything in it (links inside are removed, never
// followed); fails with an OSError, and so does a path that is a file or a
// link, which is left alone.
void remove_tree(const std::string& path);
// Creates the folder and every missing parent.
void make_dirs(const std::string& path);
// The value of an environment variable, or none.
const char* env(const char* name);

}  // namespace tavix::platform
