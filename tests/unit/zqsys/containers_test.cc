/*
  DYNAMIC_ARRAY, DYNAMIC_STRING, the unique string-pointer append, LIST and
  zq_qsort: growth steps, the buffer behind the record, strict room for the
  terminator, and list walks.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "zq_sys.h"

namespace {

// Checks the containers through their public fields, mostly by driving a buffer to the edge of its
// capacity and comparing the new capacity with the growth step. Arrays and strings own their
// buffer until delete_dynamic or dynstr_free, except for an array buffer supplied by the caller.
// List nodes are heap blocks linked both ways, and their data belongs to the caller unless
// list_free is told otherwise. To see what list_free releases, a scoped recorder swaps the global
// instrumentation table for a copy with its own free hook.
TEST(DynamicArray, DefaultIncrementRule) {
  // The last argument of 0 asks for the default step. An initial size of 100 gives twice that,
  // 200, while 4 gets the same 1023 as no initial size at all.
  struct Case {
    uint element_size, init_alloc, expected_increment;
  } cases[] = {{8, 0, 1023}, {1024, 0, 16}, {8, 100, 200}, {8, 4, 1023}};
  for (const Case &c : cases) {
    DYNAMIC_ARRAY array;
    init_dynamic_array(&array, c.element_size, c.init_alloc, 0);
    EXPECT_EQ(array.alloc_increment, c.expected_increment)
        << "element size " << c.element_size << ", init " << c.init_alloc;
    // Without an initial size the first allocation is one whole increment.
    EXPECT_EQ(array.max_element, c.init_alloc ? c.init_alloc : c.expected_increment);
    delete_dynamic(&array);
  }
}

TEST(DynamicArray, GrowsByIncrementAndPopsAndGets) {
  DYNAMIC_ARRAY array;
  init_dynamic_array(&array, sizeof(int), 2, 3);
  for (int i = 0; i < 6; i++) ASSERT_FALSE(insert_dynamic(&array, &i));
  EXPECT_EQ(array.elements, 6u);
  EXPECT_EQ(array.max_element, 8u);  // 2, then 5, then 8
  int value = -1;
  get_dynamic(&array, &value, 4);
  EXPECT_EQ(value, 4);
  get_dynamic(&array, &value, 6);
  EXPECT_EQ(value, 0) << "past the end yields zero bytes";
  // Popping returns a pointer to the removed last element, here the 5, and leaves five elements,
  // to which freeze_size then trims the capacity.
  EXPECT_EQ(*static_cast<int *>(pop_dynamic(&array)), 5);
  freeze_size(&array);
  EXPECT_EQ(array.max_element, 5u);
  delete_dynamic(&array);
  EXPECT_EQ(array.buffer, nullptr);
  // Popping an empty array gives null, even after its buffer is gone.
  EXPECT_EQ(pop_dynamic(&array), nullptr);
}

TEST(DynamicArray, BufferBehindTheRecordIsCopiedOutNeverFreed) {
  struct WithBuffer {
    DYNAMIC_ARRAY array;
    int inline_buffer[2];
  } holder;
  // The buffer must start right where the record ends; padding between the two would break the
  // layout this test relies on.
  static_assert(offsetof(WithBuffer, inline_buffer) == sizeof(DYNAMIC_ARRAY));
  zq_init_dynamic_array(&holder.array, 0, sizeof(int), holder.inline_buffer, 2, 4);
  for (int i = 10; i < 12; i++) insert_dynamic(&holder.array, &i);
  EXPECT_EQ(holder.array.buffer, reinterpret_cast<uchar *>(holder.inline_buffer));
  delete_dynamic(&holder.array);
  EXPECT_EQ(holder.array.elements, 0u);
  // Deleting empties the array but leaves it on the inline buffer, so it can be filled again
  // without another init.
  EXPECT_EQ(holder.array.buffer, reinterpret_cast<uchar *>(holder.inline_buffer));
  // The third insert exceeds the two inline slots, so the elements are copied to a heap buffer of
  // 2 + 4 = 6.
  for (int i = 10; i < 13; i++) insert_dynamic(&holder.array, &i);
  EXPECT_NE(holder.array.buffer, reinterpret_cast<uchar *>(holder.inline_buffer));
  EXPECT_EQ(reinterpret_cast<int *>(holder.array.buffer)[1], 11);
  EXPECT_EQ(holder.array.max_element, 6u);
  delete_dynamic(&holder.array);  // frees the heap copy, not the inline buffer
}

TEST(DynamicString, StrictRoomForTheTerminator) {
  DYNAMIC_STRING str;
  ASSERT_FALSE(init_dynamic_string(&str, "", 1024, 1024));
  EXPECT_EQ(str.length, 0u);
  EXPECT_EQ(str.max_length, 1024u);
  std::string text(1023, 'a');
  // 1023 characters and the terminator fill the 1024 bytes exactly, so nothing grows. One more
  // character needs 1025 and adds a whole increment.
  ASSERT_FALSE(dynstr_append_mem(&str, text.data(), text.size()));
  EXPECT_EQ(str.max_length, 1024u);
  ASSERT_FALSE(dynstr_append(&str, "b"));
  EXPECT_EQ(str.max_length, 2048u);
  EXPECT_EQ(str.length, 1024u);
  EXPECT_EQ(str.str[1024], '\0');
  dynstr_free(&str);
  EXPECT_EQ(str.str, nullptr);

  ASSERT_FALSE(init_dynamic_string(&str, "", 1024, 1024));
  // Text as long as the buffer leaves no byte for the terminator, so even a first append has to
  // grow.
  ASSERT_FALSE(dynstr_append_mem(&str, std::string(1024, 'c').data(), 1024));
  EXPECT_EQ(str.max_length, 2048u);
  dynstr_free(&str);
}

TEST(DynamicString, InitialTextSizesTheBuffer) {
  DYNAMIC_STRING str;
  // Initial text overrides the requested 1000 bytes: the size comes from the 5 characters and the
  // terminator.
  ASSERT_FALSE(init_dynamic_string(&str, "hello", 1000, 16));
  EXPECT_EQ(str.max_length, 16u);  // 6 rounded up to the increment
  EXPECT_STREQ(str.str, "hello");
  EXPECT_EQ(str.length, 5u);
  dynstr_free(&str);
  ASSERT_FALSE(init_dynamic_string(&str, nullptr, 0, 0));
  EXPECT_EQ(str.max_length, 128u);
  EXPECT_STREQ(str.str, "");
  dynstr_free(&str);
}

TEST(DynamicString, SetReallocTruncate) {
  DYNAMIC_STRING str;
  ASSERT_FALSE(init_dynamic_string(&str, "ab", 3, 8));
  // 13 characters and the terminator need 14 bytes, which round up to 16 in steps of 8.
  ASSERT_FALSE(dynstr_set(&str, "a longer text"));
  EXPECT_STREQ(str.str, "a longer text");
  EXPECT_EQ(str.max_length, 16u);
  // A null text empties the string but keeps its buffer for reuse.
  ASSERT_FALSE(dynstr_set(&str, nullptr));
  EXPECT_EQ(str.length, 0u);
  EXPECT_EQ(str.max_length, 16u);
  ASSERT_FALSE(dynstr_realloc(&str, 0));
  // The argument is extra room on top of the current length: 0 + 17 rounds up to 24.
  ASSERT_FALSE(dynstr_realloc(&str, 17));
  EXPECT_EQ(str.max_length, 24u);
  ASSERT_FALSE(dynstr_append(&str, "values"));
  // The count is what to cut off the end, not what to keep: "values" loses 2 characters.
  ASSERT_FALSE(dynstr_trunc(&str, 2));
  EXPECT_STREQ(str.str, "valu");
  dynstr_free(&str);
}

TEST(ArrayAppendStringUnique, MovesRepeatsToTheEndAndRefusesWhenFull) {
  const char *a = "a", *b = "b", *c = "c", *d = "d", *e = "e", *f = "f", *g = "g";
  const char *array[7] = {a, b, c, d, e, f, nullptr};
  // The last slot has to stay null as the end mark, so six entries fill an array of seven. A new
  // string is refused with true and the array stays unchanged.
  EXPECT_TRUE(array_append_string_unique(g, array, 7));
  EXPECT_EQ(array[6], nullptr);
  // A string already present needs no new slot even in a full array: the later entries move up one
  // and it goes last.
  EXPECT_FALSE(array_append_string_unique("b", array, 7));
  const char *expected[7] = {a, c, d, e, f, b, nullptr};
  for (int i = 0; i < 7; i++) EXPECT_EQ(array[i], expected[i]) << "slot " << i;

  const char *room[4] = {a, nullptr, nullptr, nullptr};
  EXPECT_FALSE(array_append_string_unique(b, room, 4));
  EXPECT_EQ(room[1], b);
  EXPECT_EQ(room[2], nullptr);
}

// Walk callback: state[0] collects the sum and state[1] is the value to stop at. It returns ten
// times that value, so the test can tell the callback's result from the data itself.
int add_and_stop_at(void *data, void *argument) {
  auto *state = static_cast<int *>(argument);
  int value = *static_cast<int *>(data);
  state[0] += value;
  return value == state[1] ? value * 10 : 0;
}

TEST(List, AddDeleteReverseWalk) {
  int values[4] = {1, 2, 3, 4};
  LIST *list = nullptr;
  for (int &v : values) list = list_cons(&v, list);  // 4 3 2 1
  EXPECT_EQ(list_length(list), 4u);
  EXPECT_EQ(*static_cast<int *>(list->data), 4);

  int state[2] = {0, 2};
  EXPECT_EQ(list_walk(list, add_and_stop_at, reinterpret_cast<uchar *>(state)), 20);
  EXPECT_EQ(state[0], 4 + 3 + 2) << "the walk stops at the first non-zero result";
  // No element equals 99, so the walk visits all four and returns 0.
  state[0] = 0;
  state[1] = 99;
  EXPECT_EQ(list_walk(list, add_and_stop_at, reinterpret_cast<uchar *>(state)), 0);
  EXPECT_EQ(state[0], 10);

  list = list_reverse(list);  // 1 2 3 4
  EXPECT_EQ(*static_cast<int *>(list->data), 1);
  EXPECT_EQ(list->prev, nullptr);
  EXPECT_EQ(*static_cast<int *>(list->next->next->next->data), 4);
  EXPECT_EQ(list->next->prev, list);

  LIST *second = list->next;
  // Deleting only unlinks the node, so the caller frees it afterwards. The result must be assigned
  // back, because removing the first node changes the head.
  list = list_delete(list, second);  // 1 3 4
  zq_free(second);
  EXPECT_EQ(list_length(list), 3u);
  EXPECT_EQ(*static_cast<int *>(list->next->data), 3);
  LIST *head = list;
  list = list_delete(list, head);  // 3 4
  zq_free(head);
  EXPECT_EQ(*static_cast<int *>(list->data), 3);
  EXPECT_EQ(list->prev, nullptr);
  // The data lives on the stack, so the list must release its nodes only.
  list_free(list, 0);
}

// Records the size of every block zq_free releases while it lives, through
// the instrumentation's free hook.
class FreedBlocks {
 public:
  // The whole table is copied so that the other hooks keep working. current_ is set before the
  // table goes live, because record dereferences it without a check.
  FreedBlocks() : saved_(PSI_server), hooks_(*PSI_server) {
    hooks_.memory_free = record;
    current_ = this;
    PSI_server = &hooks_;
  }
  // The old table returns first, so no free can reach record once current_ is null. With one
  // shared current_, only one recorder may live at a time.
  ~FreedBlocks() {
    PSI_server = saved_;
    current_ = nullptr;
  }
  // A multiset, because blocks of equal size, such as two list nodes, must count separately.
  std::multiset<size_t> sizes;

 private:
  static void record(PSI_memory_key, size_t size, PSI_thread *) { current_->sizes.insert(size); }
  static inline FreedBlocks *current_ = nullptr;
  const PSI_hooks *saved_;
  PSI_hooks hooks_;
};

TEST(List, FreeReleasesDataOnlyWhenAsked) {
  for (uint free_data : {0u, 1u}) {
    void *first = zq_malloc(0, 100, 0);
    void *second = zq_malloc(0, 200, 0);
    LIST *list = list_cons(first, nullptr);
    list = list_cons(second, list);
    std::multiset<size_t> freed;
    {
      FreedBlocks blocks;
      list_free(list, free_data);
      // The sizes are copied out before the recorder ends, and the zq_free calls below run after
      // it, so they do not mix with what list_free released.
      freed = blocks.sizes;
    }
    // Sizes are those asked for from zq_malloc, without the memory header.
    std::multiset<size_t> expected = {sizeof(LIST), sizeof(LIST)};
    if (free_data) expected.insert({100, 200});
    EXPECT_EQ(freed, expected) << "free_data " << free_data;
    if (!free_data) {
      zq_free(first);
      zq_free(second);
    }
  }
}

TEST(ZqQsort, SortsByComparison) {
  int values[] = {5, 3, 9, 1, 3};
  zq_qsort(values, 5, sizeof(int), [](const void *a, const void *b) {
    // Subtraction is a valid comparison here because the values are too small to overflow an int.
    return *static_cast<const int *>(a) - *static_cast<const int *>(b);
  });
  const int expected[] = {1, 3, 3, 5, 9};
  for (int i = 0; i < 5; i++) EXPECT_EQ(values[i], expected[i]);
}

}  // namespace
