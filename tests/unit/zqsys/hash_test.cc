/*
  HASH: keys through a collation (latin1 case-insensitive and binary from
  the registry), duplicates and their walk, deletion by identity, key
  updates, and a long random run against a reference model that checks
  every record stays reachable while buckets split and merge.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zq_charset.h"
#include "zq_sys.h"

namespace {

// Drives HASH with records that the tests own: the hash keeps pointers to them and reads each
// Item's key through item_key(). A key changed inside a stored Item must therefore be followed by
// zq_hash_update() with the old key, or the record stays filed under the wrong one. HashTest
// supplies one zeroed HASH and the two collations, and frees the hash after a test if it is still
// initialized. Insert, update and delete return zero on success.
struct Item {
  char key[16];
  size_t length;
  int value;
};

// Returns a pointer into the record, so the hash sees the key as it is now. The length goes out
// separately because a key need not be terminated.
const uchar *item_key(const uchar *record, size_t *length, zq_bool) {
  const Item *item = reinterpret_cast<const Item *>(record);
  *length = item->length;
  return reinterpret_cast<const uchar *>(item->key);
}

Item make_item(const char *key, int value) {
  Item item{};
  item.length = strlen(key);
  memcpy(item.key, key, item.length);
  item.value = value;
  return item;
}

const uchar *as_key(const char *text) { return reinterpret_cast<const uchar *>(text); }
uchar *as_record(Item *item) { return reinterpret_cast<uchar *>(item); }

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zq_init();
    latin1_ci_ = get_charset_by_name("latin1_swedish_ci", 0);
    binary_ = get_charset_by_name("binary", 0);
    ASSERT_NE(latin1_ci_, nullptr);
    ASSERT_NE(binary_, nullptr);
  }
  // Finds keys through item_key(), with key offset and length left at 0, and sets no free
  // function, so the records stay the caller's.
  void init(const CHARSET_INFO *cs, uint flags) {
    _zq_hash_init(&hash_, 0, cs, nullptr, 0, 0, 0, item_key, nullptr, flags, 0);
  }
  void TearDown() override {
    if (zq_hash_inited(&hash_)) zq_hash_free(&hash_);
  }
  HASH hash_{};
  const CHARSET_INFO *latin1_ci_ = nullptr;
  const CHARSET_INFO *binary_ = nullptr;
};

TEST_F(HashTest, UniqueKeysFollowTheCollation) {
  struct Case {
    const char *name;
    bool case_insensitive;
    bool second_accepted;
  } cases[] = {{"latin1_swedish_ci", true, false}, {"binary", false, true}};
  for (const Case &c : cases) {
    init(c.case_insensitive ? latin1_ci_ : binary_, HASH_KEYS_UNIQUE);
    // Under latin1_swedish_ci the two spellings are one key: the second insert is refused and a
    // search for "tablename" finds value 1. Under binary all three spellings differ, so both
    // inserts succeed and the search finds nothing.
    Item lower = make_item("Tablename", 1), upper = make_item("TABLENAME", 2);
    EXPECT_FALSE(zq_hash_insert(&hash_, as_record(&lower))) << c.name;
    EXPECT_EQ(zq_hash_insert(&hash_, as_record(&upper)) == 0, c.second_accepted) << c.name;
    Item *found = reinterpret_cast<Item *>(zq_hash_search(&hash_, as_key("tablename"), 9));
    if (c.case_insensitive) {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->value, 1) << c.name;
    } else {
      EXPECT_EQ(found, nullptr) << c.name;
    }
    EXPECT_EQ(zq_hash_search(&hash_, as_key("tablenam"), 8), nullptr) << c.name;
    zq_hash_free(&hash_);
  }
}

TEST_F(HashTest, DuplicatesAreWalkedAndReplaced) {
  init(latin1_ci_, 0);
  Item items[] = {make_item("db", 1), make_item("DB", 2), make_item("other", 3),
                  make_item("Db", 4)};
  for (Item &item : items) ASSERT_FALSE(zq_hash_insert(&hash_, as_record(&item)));
  std::set<int> seen;
  HASH_SEARCH_STATE state;
  for (uchar *r = zq_hash_first(&hash_, as_key("dB"), 2, &state); r != nullptr;
       r = zq_hash_next(&hash_, as_key("dB"), 2, &state))
    seen.insert(reinterpret_cast<Item *>(r)->value);
  EXPECT_EQ(seen, (std::set<int>{1, 2, 4}));

  Item replacement = make_item("DB", 9);
  ASSERT_NE(zq_hash_first(&hash_, as_key("db"), 2, &state), nullptr);
  // Replaces the record at which state stands, here the first match, so a fresh zq_hash_first()
  // must come before it. The new key equals the old one under the collation; the walk then yields
  // 9 and two of the earlier values.
  zq_hash_replace(&hash_, &state, as_record(&replacement));
  seen.clear();
  for (uchar *r = zq_hash_first(&hash_, as_key("db"), 2, &state); r != nullptr;
       r = zq_hash_next(&hash_, as_key("db"), 2, &state))
    seen.insert(reinterpret_cast<Item *>(r)->value);
  EXPECT_EQ(seen.count(9), 1u);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(HashTest, DeleteByIdentityUpdateResetAndFree) {
  static int freed;
  freed = 0;
  // The free function only counts, since the items live on the stack; that is also why item a can
  // be inserted again after its deletion.
  _zq_hash_init(&hash_, 0, latin1_ci_, nullptr, 4, 0, 0, item_key,
                [](void *) { freed++; }, HASH_KEYS_UNIQUE, 0);
  Item a = make_item("alpha", 1), b = make_item("beta", 2), stranger = make_item("alpha", 3);
  zq_hash_insert(&hash_, as_record(&a));
  zq_hash_insert(&hash_, as_record(&b));
  EXPECT_TRUE(zq_hash_delete(&hash_, as_record(&stranger))) << "same key, other record";
  EXPECT_EQ(freed, 0);

  // Renaming beta to ALPHA collides under the unique flag; to gamma works.
  Item renamed = b;
  memcpy(b.key, "ALPHA", 5);
  b.length = 5;
  // The refused update leaves the record filed under "beta", so the next attempt passes "beta" as
  // the old key again, taken from the copy in renamed.
  EXPECT_TRUE(zq_hash_update(&hash_, as_record(&b), as_key("beta"), 4));
  memcpy(b.key, "gamma", 5);
  EXPECT_FALSE(zq_hash_update(&hash_, as_record(&b), as_key(renamed.key), renamed.length));
  EXPECT_EQ(zq_hash_search(&hash_, as_key("beta"), 4), nullptr);
  EXPECT_EQ(zq_hash_search(&hash_, as_key("GAMMA"), 5), as_record(&b));

  EXPECT_FALSE(zq_hash_delete(&hash_, as_record(&a)));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(hash_.records, 1u);
  EXPECT_EQ(zq_hash_element(&hash_, 0), as_record(&b));
  EXPECT_EQ(zq_hash_element(&hash_, 1), nullptr);

  // Reset frees the one remaining record, b, and drops to a single bucket but leaves the hash
  // usable for the next insert. zq_hash_free() also brings blength to 0.
  zq_hash_reset(&hash_);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(hash_.blength, 1u);
  EXPECT_EQ(zq_hash_search(&hash_, as_key("gamma"), 5), nullptr);
  zq_hash_insert(&hash_, as_record(&a));
  zq_hash_free(&hash_);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(hash_.blength, 0u);
  EXPECT_EQ(zq_hash_search(&hash_, as_key("alpha"), 5), nullptr) << "freed hash finds nothing";
}

TEST_F(HashTest, FixedKeyPositionAndPrecomputedHash) {
  struct Row {
    int id;
    char code[4];
  } rows[] = {{1, {'a', 'b', 'c', 'd'}}, {2, {'A', 'B', 'C', 'D'}}, {3, {'w', 'x', 'y', 'z'}}};
  _zq_hash_init(&hash_, 0, binary_, nullptr, 0, offsetof(Row, code), 4, nullptr, nullptr, 0, 0);
  for (Row &row : rows) zq_hash_insert(&hash_, reinterpret_cast<uchar *>(&row));
  const uchar *key = as_key("ABCD");
  // Length 0 goes to both calls; the key length of 4 fixed at initialization applies instead.
  uint value = zq_calc_hash(&hash_, key, 0);
  auto *found = reinterpret_cast<Row *>(zq_hash_search_using_hash_value(&hash_, value, key, 0));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, 2);
}

// Many records, many keys that collide under the collation, inserted,
// deleted and renamed in a fixed pseudo-random order; after each step every
// record must be found under its key and the array must list each once.
TEST_F(HashTest, RandomRunAgainstReference) {
  init(latin1_ci_, 0);
  std::mt19937 random(20240105);
  constexpr int RECORDS = 600;
  // Sized once and never grown, because the hash holds pointers to the elements.
  std::vector<Item> items(RECORDS);
  std::vector<bool> present(RECORDS, false);
  // Sixteen words and ten digits give 160 spellings but only 120 keys once case is ignored, so
  // duplicates are frequent. No terminator is written; only the returned length bounds the key.
  auto random_key = [&](char *out) {
    static const char *words[] = {"t", "T", "tab", "TAB", "Tab", "x1", "X1", "long_name_",
                                  "a", "b", "c", "d", "e", "f", "g", "h"};
    std::string key = words[random() % 16];
    key += static_cast<char>('0' + random() % 10);
    memcpy(out, key.data(), key.size());
    return key.size();
  };
  auto check_all = [&](int step) {
    // A multiset, so a record listed twice shows as count 2. With the equal totals checked at the
    // end, this also rules out leftover deleted records.
    std::multiset<const uchar *> listed;
    for (ulong i = 0; i < hash_.records; i++) listed.insert(zq_hash_element(&hash_, i));
    size_t expected = 0;
    for (int i = 0; i < RECORDS; i++) {
      if (!present[i]) continue;
      expected++;
      ASSERT_EQ(listed.count(as_record(&items[i])), 1u) << "step " << step << " record " << i;
      bool found = false;
      HASH_SEARCH_STATE state;
      for (uchar *r = zq_hash_first(&hash_, as_key(items[i].key), items[i].length, &state);
           r != nullptr; r = zq_hash_next(&hash_, as_key(items[i].key), items[i].length, &state))
        found |= r == as_record(&items[i]);
      ASSERT_TRUE(found) << "step " << step << " record " << i;
    }
    ASSERT_EQ(hash_.records, expected) << "step " << step;
    ASSERT_GE(hash_.blength, hash_.records + 1) << "step " << step;
  };
  for (int step = 0; step < 4000; step++) {
    int i = static_cast<int>(random() % RECORDS);
    // An absent record is always inserted; a present one is renamed in one case of three and
    // deleted otherwise. Inserts and deletes balance at about 360 records, so the table keeps
    // growing and shrinking.
    int action = static_cast<int>(random() % 3);
    if (!present[i]) {
      items[i].length = random_key(items[i].key);
      ASSERT_FALSE(zq_hash_insert(&hash_, as_record(&items[i])));
      present[i] = true;
    } else if (action == 0) {
      // The update needs the old key to find the record, and random_key() overwrites it in place.
      char old_key[16];
      size_t old_length = items[i].length;
      memcpy(old_key, items[i].key, old_length);
      items[i].length = random_key(items[i].key);
      ASSERT_FALSE(zq_hash_update(&hash_, as_record(&items[i]), as_key(old_key), old_length));
    } else {
      ASSERT_FALSE(zq_hash_delete(&hash_, as_record(&items[i])));
      present[i] = false;
    }
    if (step % 97 == 0 || step > 3900) check_all(step);
    // A failed assertion in check_all() only leaves the lambda, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  check_all(-1);
}

}  // namespace
