/*
  fn_format: the general file-name builder.  It joins a directory, the file
  part of a name and an extension as its flag bits direct, and refuses a
  result that would not fit the 512-byte path buffer instead of cutting it
  into a different name.
*/
#include <cerrno>
#include <cstring>

#include "path_priv.h"
#include "zq_file.h"
#include "zq_thread.h"

namespace {

// The directory of the result into dev; false when it does not fit.
bool build_directory(char *dev, const char *name, size_t dir_length, const char *dir,
                     uint flag) {
  if (dir_length == 0 || (flag & FN_REPLACE_DIR)) {
    if (strlen(dir) > PATH_MAX_TEXT - 1) return false;
    convert_dirname(dev, dir, nullptr);
    return true;
  }
  if (dir_length > PATH_MAX_TEXT - 1) return false;
  convert_dirname(dev, name, name + dir_length);
  if ((flag & FN_RELATIVE_PATH) && !test_if_hard_path(dev)) {
    char relative[FN_REFLEN];
    path_copy(relative, dev);
    if (strlen(dir) > PATH_MAX_TEXT - 1) return false;
    size_t length = static_cast<size_t>(convert_dirname(dev, dir, nullptr) - dev);
    if (!path_append(dev, &length, relative, strlen(relative))) return false;
  }
  return true;
}

}  // namespace

char *fn_format(char *to, const char *name, const char *dir,
                const char *extension, uint flag) {
  char dev[FN_REFLEN];
  const char *startpos = name;
  const size_t dir_length = dirname_length(name);
  const char *file = name + dir_length;
  bool fits = build_directory(dev, name, dir_length, dir, flag);
  if (fits) {
    if (flag & FN_PACK) pack_dirname(dev, dev);
    if (flag & FN_UNPACK) unpack_dirname(dev, dev);
  }

  size_t file_length;
  const char *ext = "";
  const char *dot = strchr(file, FN_EXTCHAR);
  if ((flag & FN_APPEND_EXT) || dot == nullptr) {
    file_length = strlength(file);
    ext = extension;
  } else if (flag & FN_REPLACE_EXT) {
    file_length = static_cast<size_t>(dot - file);
    ext = extension;
  } else {
    file_length = strlen(file);
  }

  const size_t dev_length = fits ? strlen(dev) : 0;
  if (!fits || dev_length + file_length + strlen(ext) >= FN_REFLEN || file_length >= FN_LEN) {
    set_zq_errno(ENAMETOOLONG);
    if (flag & FN_SAFE_PATH) return nullptr;
    size_t length = strlength(startpos);
    path_copy(to, startpos, length < PATH_MAX_TEXT ? length : PATH_MAX_TEXT);
    return to;
  }

  // to may be name itself: the file part is saved before dev is copied in.
  char result[FN_REFLEN];
  memcpy(result, dev, dev_length);
  memcpy(result + dev_length, file, file_length);
  strcpy(result + dev_length + file_length, ext);
  path_copy(to, result);

  if (flag & FN_REAL_PATH)
    zq_realpath(to, to, 0);
  else if (flag & FN_RESOLVE_SYMLINKS)
    zq_readlink(to, to, 0);
  return to;
}
