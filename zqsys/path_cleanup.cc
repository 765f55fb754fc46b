/*
  Normalising directory names: doubled "/", "." and ".." components, and
  the expansion of a leading "~" (the home directory) or "~user" (that
  user's home directory from the password database).  Results are cut at
  511 characters, never overflowing.
*/
#include <pwd.h>

#include <cstring>
#include <string_view>

#include "path_priv.h"
#include "zq_file.h"

namespace {

// The result of cleanup_dirname while it is built: text that ends with "/"
// whenever it is not empty, and the length of a prefix that ".." never
// removes (the root, or leading ".." components).
struct Clean_path {
  char text[FN_REFLEN];
  size_t length = 0;
  size_t keep = 0;

  void append(std::string_view part) { path_append(text, &length, part.data(), part.size()); }
  void append_dir(std::string_view component) {
    append(component);
    append("/");
  }
  void restart(const char *dir) {
    length = 0;
    append(dir);
    if (length > 0 && text[length - 1] != FN_LIBCHAR) append("/");
    keep = text[0] == FN_LIBCHAR ? 1 : 0;
  }
  // The last component (without its "/"), or empty at the kept prefix.
  std::string_view last_component() const {
    if (length <= keep) return {};
    size_t start = length - 1;
    while (start > keep && text[start - 1] != FN_LIBCHAR) start--;
    return {text + start, length - 1 - start};
  }
  void drop_last_component() {
    length -= last_component().size() + 1;
    text[length] = '\0';  // a ".." at the end leaves nothing to overwrite it
  }
  // A ".." that cannot be resolved stays, and everything before it too.
  void keep_parent_reference() {
    append_dir("..");
    keep = length;
  }
};

// Applies one ".." to the path built so far.
void apply_parent(Clean_path *path) {
  std::string_view last = path->last_component();
  if (path->length <= path->keep) {
    if (path->length == 1 && path->text[0] == FN_LIBCHAR) return;  // "/.." is "/"
    path->keep_parent_reference();
    return;
  }
  if (last == "~") {
    if (home_dir == nullptr) return path->keep_parent_reference();
    path->restart(home_dir);
  } else if (last == ".") {
    char cwd[FN_REFLEN];
    if (zq_getwd(cwd, sizeof(cwd), 0) != 0) return path->keep_parent_reference();
    path->restart(cwd);
  } else if (last == ".." || (!last.empty() && last.front() == FN_HOMELIB)) {
    return path->keep_parent_reference();
  }
  if (path->length > path->keep) path->drop_last_component();
}

}  // namespace

size_t cleanup_dirname(char *to, const char *from) {
  Clean_path path;
  path.text[0] = '\0';
  std::string_view rest(from);
  if (!rest.empty() && rest.front() == FN_LIBCHAR) {
    path.append("/");
    path.keep = 1;
  }
  while (!rest.empty()) {
    size_t slash = rest.find(FN_LIBCHAR);
    if (slash == std::string_view::npos) {
      path.append(rest);  // a last component without "/" is taken as it is
      break;
    }
    std::string_view component = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (component.empty()) continue;
    if (component == ".") {
      if (path.length == 0) path.append_dir(".");
    } else if (component == "..") {
      apply_parent(&path);
    } else if (component == "~") {
      path.length = path.keep = 0;
      path.append_dir("~");
    } else {
      path.append_dir(component);
    }
  }
  return path_copy(to, path.text);
}

size_t normalize_dirname(char *to, const char *from) {
  char buff[FN_REFLEN];
  intern_filename(buff, from);
  size_t length = strlen(buff);
  if (length > 0 && buff[length - 1] != FN_LIBCHAR) {
    if (length > PATH_MAX_TEXT - 1) length = PATH_MAX_TEXT - 1;
    buff[length++] = FN_LIBCHAR;
    buff[length] = '\0';
  }
  return cleanup_dirname(to, buff);
}

namespace {

// The home directory that a leading "~" or "~user" of path names, with
// *rest set to what follows the name; null when there is none.
const char *expand_tilde(const char *path, const char **rest) {
  if (path[1] == FN_LIBCHAR) {
    *rest = path + 1;
    return home_dir;
  }
  const char *end = strchr(path, FN_LIBCHAR);
  if (end == nullptr) end = path + strlen(path);
  std::string_view user(path + 1, static_cast<size_t>(end - path - 1));
  if (user.empty() || user.size() >= FN_LEN) return nullptr;
  char name[FN_LEN];
  memcpy(name, user.data(), user.size());
  name[user.size()] = '\0';
  struct passwd *entry = getpwnam(name);
  const char *home = entry != nullptr ? entry->pw_dir : nullptr;
  endpwent();
  *rest = end;
  return home;
}

}  // namespace

size_t unpack_dirname(char *to, const char *from) {
  char buff[FN_REFLEN];
  size_t length = normalize_dirname(buff, from);
  if (buff[0] == FN_HOMELIB) {
    const char *rest = nullptr;
    const char *home = expand_tilde(buff, &rest);
    if (home != nullptr) {
      size_t home_length = strlen(home);
      if (home_length > 0 && home[home_length - 1] == FN_LIBCHAR) home_length--;
      size_t rest_length = length - static_cast<size_t>(rest - buff);
      if (home_length + rest_length <= PATH_MAX_TEXT) {
        char joined[FN_REFLEN];
        memcpy(joined, home, home_length);
        memcpy(joined + home_length, rest, rest_length);
        joined[home_length + rest_length] = '\0';
        return system_filename(to, joined);
      }
    }
  }
  return system_filename(to, buff);
}

size_t unpack_filename(char *to, const char *from) {
  char buff[FN_REFLEN];
  size_t buff_length;
  size_t dir_length = dirname_part(buff, from, &buff_length);
  size_t length = unpack_dirname(buff, buff);
  const char *file = from + dir_length;
  if (length + strlen(file) <= PATH_MAX_TEXT) {
    path_append(buff, &length, file, strlen(file));
    return system_filename(to, buff);
  }
  return system_filename(to, from);
}

void pack_dirname(char *to, const char *from) {
  char buff[FN_REFLEN], cwd[FN_REFLEN];
  intern_filename(buff, from);
  const bool have_cwd = zq_getwd(cwd, sizeof(cwd), 0) == 0;
  if (have_cwd && buff[0] != FN_LIBCHAR && buff[0] != FN_HOMELIB) {
    char joined[FN_REFLEN];
    size_t length = path_copy(joined, cwd);
    if (path_append(joined, &length, buff, strlen(buff))) path_copy(buff, joined);
  }
  cleanup_dirname(buff, buff);
  const size_t cwd_length = have_cwd ? strlen(cwd) : 0;
  if (have_cwd && strncmp(buff, cwd, cwd_length) == 0) {
    if (buff[cwd_length] == '\0')
      path_copy(to, "./");
    else
      path_copy(to, buff + cwd_length);
    return;
  }
  if (home_dir != nullptr) {
    size_t home_length = strlen(home_dir);
    while (home_length > 1 && home_dir[home_length - 1] == FN_LIBCHAR) home_length--;
    if (home_length > 1 && strncmp(buff, home_dir, home_length) == 0 &&
        (buff[home_length] == FN_LIBCHAR || buff[home_length] == '\0')) {
      char packed[FN_REFLEN];
      size_t length = path_copy(packed, "~");
      path_append(packed, &length, buff + home_length, strlen(buff + home_length));
      path_copy(to, packed);
      return;
    }
  }
  path_copy(to, buff);
}
