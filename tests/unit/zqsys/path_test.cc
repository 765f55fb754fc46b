/*
  The path toolkit: directory and extension splitting, clean-up of "." and
  "..", "~" expansion, relative paths, and fn_format with its flag bits.
  Every output goes into an exactly 512-byte heap buffer, so that under the
  address sanitizer a single byte written past it fails the test; names of
  512 bytes or more must be refused or cut, never overflow.
*/
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "zq_sys.h"

namespace {

// A path buffer of exactly FN_REFLEN bytes on the heap.
struct PathBuffer {
  // Filled with a nonzero byte, so a function that forgets the terminator can't be hidden by zeros
  // already there: str() would then run past the end of the buffer.
  std::vector<char> bytes = std::vector<char>(FN_REFLEN, '\x7f');
  char *data() { return bytes.data(); }
  std::string str() const { return std::string(bytes.data()); }
};

struct PathCase {
  const char *from, *expected;
};

// Runs a path function, fn(to, from), over each case.
template <typename Fn>
void expect_paths(Fn fn, std::initializer_list<PathCase> cases) {
  for (const PathCase &c : cases) {
    PathBuffer to;
    fn(to.data(), c.from);
    EXPECT_EQ(to.str(), c.expected) << c.from;
  }
}

// Sets home_dir and the working-directory cache for one test.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = home_dir;
    strcpy(saved_cwd_, curr_dir);
    strcpy(home_, "/home/u/");
    // home_dir is a pointer and is redirected to the fixture's own array, while curr_dir is an
    // array and has to be copied out and back. The real working directory does not change.
    home_dir = home_;
    strcpy(curr_dir, "/w/");
  }
  void TearDown() override {
    home_dir = saved_home_;
    strcpy(curr_dir, saved_cwd_);
  }
  char home_[FN_REFLEN];
  char *saved_home_ = nullptr;
  char saved_cwd_[FN_REFLEN];
};

TEST_F(PathTest, PartsOfNames) {
  EXPECT_EQ(dirname_length("/a/b/c.txt"), 5u);
  EXPECT_EQ(dirname_length("c.txt"), 0u);
  const char *name = "/a.b/c";
  EXPECT_EQ(fn_ext(name), name + strlen(name)) << "the dot belongs to a directory";
  const char *file = "/x/t1.tar.gz";
  // Only the last extension counts: ".gz", not ".tar.gz".
  EXPECT_STREQ(fn_ext(file), ".gz");
  EXPECT_EQ(strlength("ab  "), 2u);
  EXPECT_TRUE(has_path("a/b"));
  EXPECT_FALSE(has_path("ab"));
  EXPECT_TRUE(test_if_hard_path("/x"));
  EXPECT_TRUE(test_if_hard_path("~/x"));
  EXPECT_FALSE(test_if_hard_path("x/y"));
  home_dir = nullptr;
  EXPECT_FALSE(test_if_hard_path("~/x"));

  PathBuffer to;
  size_t written;
  EXPECT_EQ(dirname_part(to.data(), "/a/b/c", &written), 5u);
  EXPECT_EQ(to.str(), "/a/b/");
  EXPECT_EQ(written, 5u);
}

TEST_F(PathTest, ConvertDirname) {
  // A separator is added unless the name already ends in one, and an empty name stays empty
  // instead of turning into the root. The returned pointer stands on the terminator.
  struct Case {
    const char *from, *expected;
  } cases[] = {{"dir", "dir/"}, {"dir/", "dir/"}, {"", ""}, {"/", "/"}};
  for (const Case &c : cases) {
    PathBuffer to;
    char *end = convert_dirname(to.data(), c.from, nullptr);
    EXPECT_EQ(to.str(), c.expected) << c.from;
    EXPECT_EQ(end, to.data() + strlen(c.expected)) << c.from;
  }
  PathBuffer to;
  const char *from = "abcdef";
  convert_dirname(to.data(), from, from + 3);
  EXPECT_EQ(to.str(), "abc/") << "from_end bounds the copy";
}

TEST_F(PathTest, CleanupDirname) {
  // A "." and a doubled slash vanish, and ".." removes the part before it: "/a/b/c/../../" gives
  // "/a/". With nothing left to remove, a leading ".." stays in a relative path but is dropped at
  // the root. After "~/" or "./" it climbs from home_dir or curr_dir, so "~/../x/" turns
  // "/home/u/" into "/home/x/" and "./../y/" turns "/w/" into "/y/". "~user/.." stays as it is,
  // and a "~/" in the middle discards what came before.
  struct Case {
    const char *from, *expected;
  } cases[] = {
      {"/a/./b//c/../d", "/a/b/d"},
      {"a/b/../../c/", "c/"},
      {"../a/../b/", "../b/"},
      {"../../x/", "../../x/"},
      {"/../a/", "/a/"},
      {"~/../x/", "/home/x/"},
      {"./../y/", "/y/"},
      {"./a/", "./a/"},
      {"~user/../x/", "~user/../x/"},
      {"/a/b/~/c/", "~/c/"},
      {"/a/b/c/", "/a/b/c/"},
      {"/a/b/../", "/a/"},
      {"a/b/../", "a/"},
      {"/a/b/c/../../", "/a/"},
  };
  for (const Case &c : cases) {
    PathBuffer to;
    size_t length = cleanup_dirname(to.data(), c.from);
    EXPECT_EQ(to.str(), c.expected) << c.from;
    EXPECT_EQ(length, strlen(c.expected)) << c.from;
  }
  home_dir = nullptr;
  PathBuffer to;
  cleanup_dirname(to.data(), "~/../x/");
  EXPECT_EQ(to.str(), "~/../x/") << "without a home directory the .. stays";
}

TEST_F(PathTest, NormalizeDirnameEndsWithTheSeparator) {
  expect_paths(normalize_dirname, {{"a/./b", "a/b/"},
                                   {"/x//y/", "/x/y/"},
                                   {"d", "d/"},
                                   {"", ""},
                                   {"/a/b/../c", "/a/c/"}});
}

TEST_F(PathTest, UnpackDirnameExpandsHome) {
  // "~" alone and "~/" take home_dir, while an unknown user's name is left unexpanded and only
  // gains the separator.
  expect_paths(unpack_dirname, {{"~/x", "/home/u/x/"},
                                {"~", "/home/u/"},
                                {"~nosuchuser/x", "~nosuchuser/x/"},
                                {"/plain//dir", "/plain/dir/"},
                                {"", ""}});
  struct passwd *root = getpwnam("root");
  if (root != nullptr) {
    PathBuffer to;
    unpack_dirname(to.data(), "~root/sub");
    std::string home = root->pw_dir;
    // Avoids a doubled separator in the expected text: a home of "/" becomes empty and the result
    // is "/sub/".
    if (home.back() == '/') home.pop_back();
    EXPECT_EQ(to.str(), home + "/sub/");
  }
  PathBuffer to;
  // Only the directory part is expanded, and no separator is added after the file name.
  unpack_filename(to.data(), "~/conf/zq.cnf");
  EXPECT_EQ(to.str(), "/home/u/conf/zq.cnf");
}

TEST_F(PathTest, LoadPath) {
  // A leading "./" is replaced by curr_dir, and "../" is joined to it without clean-up, hence
  // "/w/../up". The prefix goes only before plain relative names; absolute ones and those starting
  // with "~/" stay unchanged.
  struct Case {
    const char *path, *prefix, *expected;
  } cases[] = {{"./out", nullptr, "/w/out"},
               {"../up", nullptr, "/w/../up"},
               {"out", nullptr, "out"},
               {"out", "/pre/", "/pre/out"},
               {"/abs", "/pre/", "/abs"},
               {"~/h", "/pre/", "~/h"}};
  for (const Case &c : cases) {
    PathBuffer to;
    zq_load_path(to.data(), c.path, c.prefix);
    EXPECT_EQ(to.str(), c.expected) << c.path;
  }
  PathBuffer same;
  strcpy(same.data(), "./x");
  zq_load_path(same.data(), same.data(), nullptr);
  EXPECT_EQ(same.str(), "/w/x") << "the output may be the input";
}

TEST_F(PathTest, FnFormat) {
  constexpr uint kOptionFileName = FN_UNPACK | FN_SAFE_PATH | FN_RELATIVE_PATH;
  // dir is used only if the name has no directory of its own, unless FN_REPLACE_DIR swaps that
  // part or FN_RELATIVE_PATH puts dir before it. ext is added only if the name has no extension;
  // FN_APPEND_EXT adds it regardless, and FN_REPLACE_EXT cuts at the first dot, so "t1.frm.x"
  // becomes "t1.sql". Trailing spaces are dropped. In the option-file rows ".." climbs from dir,
  // not from curr_dir: "../x.cnf" with "/w/sub/" gives "/w/x.cnf".
  struct Case {
    const char *name, *dir, *ext;
    uint flag;
    const char *expected;
  } cases[] = {
      {"t1", "/tmp/d/", ".sql", FN_UNPACK, "/tmp/d/t1.sql"},
      {"a.b", "/tmp/d/", ".sql", FN_UNPACK, "/tmp/d/a.b"},
      {"t1", "~/dump", ".txt", FN_UNPACK, "/home/u/dump/t1.txt"},
      {"sub/t1", "/tmp/d/", ".sql", 0, "sub/t1.sql"},
      {"sub/t1", "/tmp/d/", ".sql", FN_REPLACE_DIR, "/tmp/d/t1.sql"},
      {"sub/t1", "/tmp/d/", ".sql", FN_RELATIVE_PATH, "/tmp/d/sub/t1.sql"},
      {"/abs/t1", "/tmp/d/", ".sql", FN_RELATIVE_PATH, "/abs/t1.sql"},
      {"t1.frm.x", "/d", ".sql", FN_REPLACE_EXT, "/d/t1.sql"},
      {"t1.x", "/d", ".sql", FN_APPEND_EXT, "/d/t1.x.sql"},
      {"t1  ", "/d", ".sql", 0, "/d/t1.sql"},
      {"zq.cnf", "~/", "", FN_UNPACK | FN_SAFE_PATH, "/home/u/zq.cnf"},
      // An option-file name given relative to the working directory.
      {"../x.cnf", "/w/sub/", "", kOptionFileName, "/w/x.cnf"},
      {"./../x.cnf", "/w/sub/", "", kOptionFileName, "/w/x.cnf"},
      {"a/../x.cnf", "/w/sub/", "", kOptionFileName, "/w/sub/x.cnf"},
      {"../../x.cnf", "/w/sub/", "", kOptionFileName, "/x.cnf"},
      {"~/x.cnf", "/w/sub/", "", kOptionFileName, "/home/u/x.cnf"},
      {"/etc/../x.cnf", "/w/sub/", "", kOptionFileName, "/x.cnf"},
      {"x.cnf", "/w/sub/", "", kOptionFileName, "/w/sub/x.cnf"},
  };
  for (const Case &c : cases) {
    PathBuffer to;
    EXPECT_EQ(fn_format(to.data(), c.name, c.dir, c.ext, c.flag), to.data()) << c.name;
    EXPECT_EQ(to.str(), c.expected) << c.name << " flag " << c.flag;
  }
  PathBuffer in_place;
  strcpy(in_place.data(), "t1");
  // Input and output are the same buffer, so the name must not be overwritten before it has been
  // used.
  fn_format(in_place.data(), in_place.data(), "/tmp/d/", ".sql", FN_UNPACK);
  EXPECT_EQ(in_place.str(), "/tmp/d/t1.sql");
}

TEST_F(PathTest, OverlongNamesAreRefusedNeverOverflow) {
  const std::string long_dir = "/" + std::string(520, 'd') + "/";
  // 506 characters, 2 for "t1" and 4 for ".sql" make 512, which leaves no byte for the terminator.
  const std::string dir_505 = "/" + std::string(504, 'd') + "/";  // 506 characters
  const std::string name_256(256, 'n');
  const std::string name_600(600, 'n');
  // Each row is formatted twice. With FN_SAFE_PATH the result is null; without it the original
  // name comes back, without directory or extension and cut at 511 characters, so "t1" keeps its 2
  // and the name of 600 shrinks to 511.
  struct Case {
    const char *what;
    std::string name, dir;
    size_t fallback_length;  // of the unchanged name without FN_SAFE_PATH
  } cases[] = {
      {"directory of 522", "t1", long_dir, 2},
      {"506 + name + extension reaches 512", "t1", dir_505, 2},
      {"file part of 256", name_256, "/d/", 256},
      {"name of 600", name_600, "/d/", 511},
      {"name with an over-long directory part", long_dir + "t1", "/d/", 511},
  };
  for (const Case &c : cases) {
    PathBuffer safe;
    set_zq_errno(0);
    EXPECT_EQ(fn_format(safe.data(), c.name.c_str(), c.dir.c_str(), ".sql",
                        FN_UNPACK | FN_SAFE_PATH),
              nullptr)
        << c.what;
    // This fixture does not call zq_init() itself, so the error number is checked only if
    // something else did.
    if (zq_init_done) {
      EXPECT_EQ(zq_errno(), ENAMETOOLONG) << c.what;
    }
    PathBuffer cut;
    ASSERT_EQ(fn_format(cut.data(), c.name.c_str(), c.dir.c_str(), ".sql", FN_UNPACK),
              cut.data())
        << c.what;
    EXPECT_EQ(cut.str(), c.name.substr(0, c.fallback_length)) << c.what;
  }
  PathBuffer fits;
  // 500 + 5 + 4 gives 509 characters, which still fits with the terminator.
  const std::string dir_500 = "/" + std::string(498, 'd') + "/";  // 500 characters
  ASSERT_NE(fn_format(fits.data(), "t1234", dir_500.c_str(), ".sql", FN_UNPACK | FN_SAFE_PATH),
            nullptr);
  EXPECT_EQ(fits.str().size(), 509u);

  // Every other path function cuts at 511 characters.
  const std::string huge = "/" + std::string(2000, 'p');
  PathBuffer out;
  cleanup_dirname(out.data(), huge.c_str());
  EXPECT_EQ(out.str().size(), 511u);
  unpack_dirname(out.data(), huge.c_str());
  EXPECT_LE(out.str().size(), 511u);
  unpack_filename(out.data(), huge.c_str());
  EXPECT_EQ(out.str().size(), 511u);
  intern_filename(out.data(), huge.c_str());
  EXPECT_EQ(out.str().size(), 511u);
  zq_load_path(out.data(), ("./" + huge).c_str(), nullptr);
  EXPECT_EQ(out.str().size(), 511u);
  zq_load_path(out.data(), "rel", huge.c_str());
  EXPECT_EQ(out.str().size(), 511u);
  // The closing separator counts toward the limit, so at most 510 characters of the name are kept
  // before it.
  convert_dirname(out.data(), huge.c_str(), nullptr);
  EXPECT_EQ(out.str().size(), 511u);
  EXPECT_EQ(out.str().back(), '/');
  pack_dirname(out.data(), huge.c_str());
  EXPECT_LE(out.str().size(), 511u);
  EXPECT_EQ(system_filename(out.data(), huge.c_str()), 511u);
}

TEST_F(PathTest, PackDirnameShortensHomeAndWorkingDirectory) {
  // The working directory itself becomes "./", paths below it lose the prefix, and home_dir
  // becomes "~/". Names outside both, and relative ones, pass unchanged.
  expect_paths(pack_dirname, {{"/w/", "./"},
                              {"/w/sub/", "sub/"},
                              {"/home/u/x/", "~/x/"},
                              {"/other/", "/other/"},
                              {"rel/", "rel/"}});
}

}  // namespace
