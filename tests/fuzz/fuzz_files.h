/*
  Shared by the fuzz targets that hand their input to a reader of files:
  a temporary directory made once per process, and writing an input there
  as a file only its owner may read or write (as the readers require of a
  login-path file).
*/
#ifndef FUZZ_FILES_INCLUDED
#define FUZZ_FILES_INCLUDED

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The directory, ending with "/"; the process ends when it cannot be made.
inline const std::string &fuzz_directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/vexdb-fuzz-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (dir == nullptr) abort();
    return std::string(dir) + "/";
  }();
  return directory;
}

// Writes size bytes to path with mode 0600; the process ends when it cannot.
inline void fuzz_write_file(const std::string &path, const void *data, size_t size) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(data, 1, size, file);
  fclose(file);
  chmod(path.c_str(), 0600);
}

#endif  // FUZZ_FILES_INCLUDED
