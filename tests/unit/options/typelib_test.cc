/*
  Tests of the named-value lists: lookups by whole name, prefix and number,
  sets, flag sets, the lookup that ends the process, and copies.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "zq_alloc.h"
#include "zq_typelib.h"

namespace {

const char *mode_names[] = {"OFF", "AUTO", "ON", "ONLINE", nullptr};
TYPELIB modes = {4, "modes", mode_names, nullptr};
const char *flag_names[] = {"alpha", "beta", "gamma", "default", nullptr};
TYPELIB flags = {4, "flags", flag_names, nullptr};
TYPELIB empty_list = {0, "", nullptr, nullptr};

TEST(TypelibTest, FindType) {
  struct {
    const char *text;
    uint flags;
    int expected;
  } cases[] = {
      {"auto", 0, 2},            // whole name, any case
      {"AUTO  ", 0, 2},          // trailing spaces
      {"au", 0, 2},              // unique prefix
      {"au", MATCH_FULL_ONLY, 0},
      {"on", 0, 3},              // whole name wins over a longer name
      {"onl", 0, 4},
      {"o", 0, -1},              // ambiguous prefix
      {"x", 0, 0},
      {"", 0, 0},
      {"autox", 0, 0},
      {"#2#", 0, 0},
      {"#2#", MATCH_HASH_NUMBER, 2},
      {"#5#", MATCH_HASH_NUMBER, 0},
      {"#2x#", MATCH_HASH_NUMBER, 0},
      {"on,off", MATCH_LIST_ITEM, 3},
      {"au,off", MATCH_LIST_ITEM, 0},  // only the last item may be short
      {"on=1", MATCH_LIST_ITEM, 3},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, find_type(c.text, &modes, c.flags))
        << "'" << c.text << "' flags " << c.flags;
  EXPECT_EQ(0, find_type("on", &empty_list, 0));
}

TEST(TypelibTest, FindTypeset) {
  struct {
    const char *text;
    ulonglong expected;
    int error;
  } cases[] = {
      {"off,on", 5, 0},
      {"AUTO", 2, 0},
      {"off,onl", 9, 0},
      {"", 0, 0},
      {"off,nope", 0, 2},
      {"off,", 0, 2},  // a trailing separator starts an empty item
      {"o", 0, 1},
  };
  for (const auto &c : cases) {
    int error = -1;
    EXPECT_EQ(c.expected, find_typeset(c.text, &modes, &error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
  }
  int untouched = 7;
  EXPECT_EQ(0u, find_typeset("on", &empty_list, &untouched));
  EXPECT_EQ(7, untouched);
}

TEST(TypelibTest, FindSetFromFlags) {
  const ulonglong current = 0b001;  // alpha on
  const ulonglong defaults = 0b110;  // beta and gamma on
  struct {
    const char *text;
    ulonglong expected;
    const char *error_at;  // the rest of the text from the error, or null
  } cases[] = {
      {"", current, nullptr},
      {"beta=on", 0b011, nullptr},
      {"alpha=off,gamma=on", 0b100, nullptr},
      {"default", defaults, nullptr},
      {"default,beta=off", 0b100, nullptr},
      {"alpha=default", 0b000, nullptr},
      {"BETA=ON", 0b011, nullptr},
      {"beta=on,delta=on", 0b011, "delta=on"},
      {"beta=on,beta=off", 0b011, "beta=off"},
      {"default,default", defaults, "default"},
      {"beta", current, "beta"},
      {"beta=maybe", current, "beta=maybe"},
      {"beta=on;", current, "beta=on;"},
      {"beta=on,", 0b011, ""},
  };
  for (const auto &c : cases) {
    char *err_pos = nullptr;
    uint err_len = 0;
    const uint length = static_cast<uint>(strlen(c.text));
    EXPECT_EQ(c.expected, find_set_from_flags(&flags, 4, current, defaults,
                                              c.text, length, &err_pos,
                                              &err_len))
        << c.text;
    if (c.error_at == nullptr) {
      EXPECT_EQ(nullptr, err_pos) << c.text;
    } else {
      ASSERT_NE(nullptr, err_pos) << c.text;
      EXPECT_EQ(c.error_at, std::string(err_pos, err_len)) << c.text;
    }
  }
}

TEST(TypelibTest, FindSetFromFlagsStopsAtTheGivenLength) {
  char *err_pos = nullptr;
  uint err_len = 0;
  // Only "beta=on" is inside the length; the rest must not be read.
  EXPECT_EQ(0b011u, find_set_from_flags(&flags, 4, 0b001, 0, "beta=on,xx", 7,
                                        &err_pos, &err_len));
  EXPECT_EQ(nullptr, err_pos);
  // A text without NUL that ends in a separator: nothing past it is read.
  const std::string text = "beta=on,";
  std::unique_ptr<char[]> exact(new char[text.size()]);
  memcpy(exact.get(), text.data(), text.size());
  EXPECT_EQ(0b011u, find_set_from_flags(&flags, 4, 0b001, 0, exact.get(),
                                        static_cast<uint>(text.size()),
                                        &err_pos, &err_len));
  EXPECT_EQ(exact.get() + text.size(), err_pos);
  EXPECT_EQ(0u, err_len);
}

TEST(TypelibTest, NamesByPosition) {
  EXPECT_STREQ("AUTO", get_type(&modes, 1));
  EXPECT_STREQ("?", get_type(&modes, 4));
  EXPECT_STREQ("?", get_type(&empty_list, 0));
  char buffer[16] = "junk";
  make_type(buffer, 3, &modes);
  EXPECT_STREQ("ON", buffer);
  make_type(buffer, 0, &modes);
  EXPECT_STREQ("", buffer);
}

TEST(TypelibTest, FindTypeOrExit) {
  EXPECT_EQ(2, find_type_or_exit("auto", &modes, "--mode"));
  EXPECT_EXIT(find_type_or_exit("bogus", &modes, "--mode"),
              ::testing::ExitedWithCode(1),
              "^Unknown option to --mode: bogus\n"
              "Alternatives are: 'OFF','AUTO','ON','ONLINE'\n$");
  EXPECT_EXIT(find_type_or_exit("o", &modes, "--mode"),
              ::testing::ExitedWithCode(1), "Unknown option to --mode: o\n");
  EXPECT_EXIT(find_type_or_exit("", &modes, "--mode"),
              ::testing::ExitedWithCode(1), "^No option given to --mode\n");
}

TEST(TypelibTest, CopyTypelib) {
  MEM_ROOT root;
  init_alloc_root(0, &root, 256, 0);
  EXPECT_EQ(nullptr, copy_typelib(&root, nullptr));
  TYPELIB *copy = copy_typelib(&root, &modes);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(4u, copy->count);
  EXPECT_STREQ("modes", copy->name);
  EXPECT_NE(mode_names[3], copy->type_names[3]);
  EXPECT_STREQ("ONLINE", copy->type_names[3]);
  EXPECT_EQ(6u, copy->type_lengths[3]);
  EXPECT_EQ(nullptr, copy->type_names[4]);
  EXPECT_EQ(4, find_type("onl", copy, 0));
  free_root(&root, 0);
}

}  // namespace
