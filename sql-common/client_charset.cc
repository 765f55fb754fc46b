/*
  The connection character set: choosing it before the handshake (from the
  option, or from the operating system's locale for "auto") and changing it
  later with SET NAMES.
*/
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client_priv.h"
#include "zq_charset.h"
#include "zq_strings.h"
#include "zq_sys.h"

namespace {

// Error number under which a locale code set the client cannot map is
// reported.
constexpr uint ER_UNKNOWN_OS_CHARSET = 1105;
// Names handed to SET NAMES are shorter than this.
constexpr size_t CHARSET_NAME_LIMIT = 32;

// Operating-system code-set names and the client character set of each.
struct OS_CHARSET {
  const char *os_name;
  const char *client_name;
};

constexpr OS_CHARSET OS_CHARSETS[] = {
    {"646", "latin1"},         {"ANSI_X3.4-1968", "latin1"},
    {"ASCII", "latin1"},       {"US-ASCII", "latin1"},
    {"iso88591", "latin1"},    {"ISO_8859-1", "latin1"},
    {"ISO8859-1", "latin1"},   {"ISO-8859-1", "latin1"},
    {"ansi1251", "cp1251"},    {"cp1251", "cp1251"},
    {"cp1255", "hebrew"},      {"iso88598", "hebrew"},
    {"ISO_8859-8", "hebrew"},  {"ISO8859-8", "hebrew"},
    {"ISO-8859-8", "hebrew"},  {"armscii8", "armscii8"},
    {"armscii-8", "armscii8"}, {"Big5", "big5"},
    {"CP866", "cp866"},        {"IBM-1252", "cp1252"},
    {"eucCN", "gb2312"},       {"euc-CN", "gb2312"},
    {"gb2312", "gb2312"},      {"gb18030", "gb18030"},
    {"gbk", "gbk"},            {"eucJP", "ujis"},
    {"euc-JP", "ujis"},        {"ujis", "ujis"},
    {"eucKR", "euckr"},        {"euc-KR", "euckr"},
    {"georgianps", "geostd8"}, {"georgian-ps", "geostd8"},
    {"iso885913", "latin7"},   {"ISO_8859-13", "latin7"},
    {"ISO8859-13", "latin7"},  {"ISO-8859-13", "latin7"},
    {"iso88592", "latin2"},    {"ISO_8859-2", "latin2"},
    {"ISO8859-2", "latin2"},   {"ISO-8859-2", "latin2"},
    {"iso88597", "greek"},     {"ISO_8859-7", "greek"},
    {"ISO8859-7", "greek"},    {"ISO-8859-7", "greek"},
    {"iso88599", "latin5"},    {"ISO_8859-9", "latin5"},
    {"ISO8859-9", "latin5"},   {"ISO-8859-9", "latin5"},
    {"koi8r", "koi8r"},        {"KOI8-R", "koi8r"},
    {"koi8u", "koi8u"},        {"KOI8-U", "koi8u"},
    {"roman8", "hp8"},         {"Shift_JIS", "sjis"},
    {"SJIS", "sjis"},          {"shiftjisx0213", "sjis"},
    {"tis620", "tis620"},      {"tis-620", "tis620"},
    {"utf8", "utf8"},          {"utf-8", "utf8"},
};

// The client character set matching the locale's code set.
const char *os_charset_name() {
  if (setlocale(LC_CTYPE, "") == nullptr) return DEFAULT_CLIENT_CHARSET;
  const char *codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return DEFAULT_CLIENT_CHARSET;
  for (const OS_CHARSET &entry : OS_CHARSETS)
    if (zq_strcasecmp(&zq_charset_latin1, entry.os_name, codeset) == 0)
      return entry.client_name;
  zq_printf_error(ER_UNKNOWN_OS_CHARSET, "Unknown OS character set '%s'.",
                  ZQ_FLAGS_NONE, codeset);
  zq_printf_error(ER_UNKNOWN_OS_CHARSET,
                  "Switching to the default character set '%s'.",
                  ZQ_FLAGS_NONE, DEFAULT_CLIENT_CHARSET);
  return DEFAULT_CLIENT_CHARSET;
}

// Uses the handle's character-set directory (if any) for the lifetime of
// the object.  The directory is process-wide: a handle without one leaves
// it alone, and the handles that switch it do so one at a time, so that
// handles of several threads can connect at once.
class CharsetDirScope {
 public:
  explicit CharsetDirScope(const VEXDB *handle) {
    if (handle->options.charset_dir == nullptr) return;
    lock_ = std::unique_lock<std::mutex>(switch_mutex());
    saved_ = charsets_dir;
    charsets_dir = handle->options.charset_dir;
  }
  ~CharsetDirScope() {
    if (lock_.owns_lock()) charsets_dir = saved_;
  }
  CharsetDirScope(const CharsetDirScope &) = delete;
  CharsetDirScope &operator=(const CharsetDirScope &) = delete;

 private:
  static std::mutex &switch_mutex() {
    static std::mutex mutex;
    return mutex;
  }
  std::unique_lock<std::mutex> lock_;
  char *saved_ = nullptr;
};

void set_unknown_charset_error(VEXDB *handle, const char *name) {
  char dir[FN_REFLEN];
  const char *path = handle->options.charset_dir;
  if (path == nullptr) path = get_charsets_dir(dir);
  set_vexdb_extended_error(handle, CR_CANT_READ_CHARSET, unknown_sqlstate,
                           get_client_errmsg(CR_CANT_READ_CHARSET), name, path);
}

// Makes a copy of name the handle's character-set option.  False (2008
// recorded) when out of memory; the option is then unchanged.
bool set_charset_name(VEXDB *handle, const char *name) {
  char *copy = zq_strdup(key_memory_vexdb, name, 0);
  if (copy == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return false;
  }
  zq_free(handle->options.charset_name);
  handle->options.charset_name = copy;
  return true;
}

}  // namespace

int vexdb_init_character_set(VEXDB *handle) {
  st_vexdb_options *options = &handle->options;
  const char *name = options->charset_name;
  if (name == nullptr) {
    name = DEFAULT_CLIENT_CHARSET;
  } else if (strcmp(name, "auto") == 0) {
    name = os_charset_name();
  }
  if (name != options->charset_name && !set_charset_name(handle, name)) return 1;

  CharsetDirScope dir_scope(handle);
  const CHARSET_INFO *cs = get_charset_by_csname(
      options->charset_name, CS_STATE_PRIMARY, ZQ_REPORT_ERROR);
  if (cs == nullptr) {
    set_unknown_charset_error(handle, options->charset_name);
    return 1;
  }
  // latin1 connections use latin1_swedish_ci.
  if (zq_charset_same(cs, &zq_charset_latin1)) cs = &zq_charset_latin1;
  handle->charset = cs;
  return 0;
}

int vexdb_set_character_set(VEXDB *handle, const char *csname) {
  CharsetDirScope dir_scope(handle);
  if (handle->net.vio == nullptr) {
    if (!set_charset_name(handle, csname)) return CR_OUT_OF_MEMORY;
    vexdb_init_character_set(handle);
    csname = handle->options.charset_name;
  }
  const CHARSET_INFO *cs = nullptr;
  if (strlen(csname) < CHARSET_NAME_LIMIT)
    cs = get_charset_by_csname(csname, CS_STATE_PRIMARY, ZQ_FLAGS_NONE);
  if (cs == nullptr) {
    set_unknown_charset_error(handle, csname);
    return static_cast<int>(handle->net.last_errno);
  }
  if (handle->net.vio == nullptr) {
    handle->charset = cs;
  } else if (vexdb_get_server_version(handle) >= 40100) {
    char statement[CHARSET_NAME_LIMIT + 16];
    snprintf(statement, sizeof(statement), "SET NAMES %s", csname);
    if (vexdb_real_query(handle, statement,
                         static_cast<unsigned long>(strlen(statement))) == 0)
      handle->charset = cs;
  }
  return static_cast<int>(handle->net.last_errno);
}
