/*
 * Drives the hash table of vumo_hash.h through insert, find, delete and iteration, with callbacks
 * simple enough that a key's bucket is known in advance. The fixture sets the callbacks and
 * initialises the table before a test and destroys it afterwards. Values are handed over as heap
 * ints and counted as the table frees them, in a global counter that SetUp resets. The last test
 * does without the fixture and checks the return codes and logged texts for invalid arguments.
 */
#include "vumo_hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "support/dbg_capture.h"

namespace {

// String keys; values are heap ints; the hash is the key's first byte so that
// tests pick buckets.
int Compare(const void* stored, const void* key) {
  // The table wants nonzero for equal keys, the reverse of strcmp's own result.
  return strcmp(static_cast<const char*>(stored), static_cast<const char*>(key)) == 0;
}
uint32_t Hash(const void* key) { return static_cast<uint8_t>(*static_cast<const char*>(key)); }
// strdup allocates with malloc, which is why plain free can serve as key_free.
void* Copy(const void* key) { return strdup(static_cast<const char*>(key)); }
int g_values_freed = 0;
void FreeValue(void* v) {
  ++g_values_freed;
  free(v);
}

// Allocated with malloc because FreeValue releases it with free once the table owns it.
int* Value(int v) {
  int* p = static_cast<int*>(malloc(sizeof(int)));
  *p = v;
  return p;
}

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_values_freed = 0;
    tbl_.key_compare = Compare;
    tbl_.key_hash = Hash;
    tbl_.key_copy = Copy;
    tbl_.key_free = free;
    tbl_.value_free = FreeValue;
    tbl_.bucket_count = 8;
    ASSERT_EQ(vumo_hash_init(&tbl_), VUMO_HASH_OK);
  }
  void TearDown() override {
    // Destroying a table without buckets answers VUMO_HASH_INVALID, so after a failed init it is
    // left out.
    if (tbl_.buckets != nullptr) {
      EXPECT_EQ(vumo_hash_destroy(&tbl_), VUMO_HASH_OK);
    }
  }
  // Gives the stored int, or the negated return code when the find fails; the two stay apart as
  // long as the stored values are not negative.
  int FindInt(const char* key) {
    void* v = nullptr;
    int rc = vumo_hash_find(&tbl_, key, &v);
    return rc == VUMO_HASH_OK ? *static_cast<int*>(v) : -rc;
  }
  vumo_hash_table tbl_{};
};

TEST_F(HashTest, FindAndDeleteOnEmptyAnswerNotFound) {
  DbgCapture log;
  void* v = nullptr;
  EXPECT_EQ(vumo_hash_find(&tbl_, "a", &v), VUMO_HASH_NOTFOUND);
  EXPECT_EQ(vumo_hash_delete(&tbl_, "a"), VUMO_HASH_NOTFOUND);
  EXPECT_TRUE(log.Has("vumo_hash_delete not find key"));
}

TEST_F(HashTest, LaterInsertShadowsAndDeleteUncoversTheOlder) {
  ASSERT_EQ(vumo_hash_insert(&tbl_, "key", Value(1)), VUMO_HASH_OK);
  ASSERT_EQ(vumo_hash_insert(&tbl_, "key", Value(2)), VUMO_HASH_OK);
  EXPECT_EQ(FindInt("key"), 2);
  // One delete removes one entry, the newest: value 2 is freed, the count is 1 and value 1 is
  // visible again.
  EXPECT_EQ(vumo_hash_delete(&tbl_, "key"), VUMO_HASH_OK);
  EXPECT_EQ(g_values_freed, 1);
  EXPECT_EQ(FindInt("key"), 1);
  EXPECT_EQ(vumo_hash_delete(&tbl_, "key"), VUMO_HASH_OK);
  EXPECT_EQ(FindInt("key"), -VUMO_HASH_NOTFOUND);
}

TEST_F(HashTest, IterationVisitsEveryNodeOnceInBucketOrder) {
  // 'a' = 97 -> bucket 1, 'b' -> 2, 'i' = 105 -> 1, 'h' = 104 -> 0.
  const char* keys[] = {"a1", "b1", "i1", "a2", "h1"};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(vumo_hash_insert(&tbl_, keys[i], Value(i)), VUMO_HASH_OK);
  std::vector<std::string> seen;
  // A null node starts the walk. Each call moves it on, and the call that finds no more nodes sets
  // it back to null.
  vumo_hash_node* node = nullptr;
  while (vumo_hash_next_item(&tbl_, &node) == VUMO_HASH_OK) seen.push_back(static_cast<char*>(node->key));
  EXPECT_EQ(node, nullptr);
  // Bucket 0: h1; bucket 1 (front first): a2, i1, a1; bucket 2: b1.
  EXPECT_EQ(seen, (std::vector<std::string>{"h1", "a2", "i1", "a1", "b1"}));
}

TEST_F(HashTest, ZoneIterationStaysInsideItsBuckets) {
  const char* keys[] = {"h", "a", "b", "c"};  // buckets 0, 1, 2, 3
  // The zone is half open: from 1 to 3 covers buckets 1 and 2, so "h" in 0 and "c" in 3 stay out.
  for (const char* k : keys) ASSERT_EQ(vumo_hash_insert(&tbl_, k, Value(0)), VUMO_HASH_OK);
  std::vector<std::string> seen;
  vumo_hash_node* node = nullptr;
  while (vumo_hash_next_item_zone(&tbl_, &node, 1, 3) == VUMO_HASH_OK) seen.push_back(static_cast<char*>(node->key));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

  node = nullptr;
  // A start at or beyond the end is an empty zone, not an error, while both lie within the 8
  // buckets.
  EXPECT_EQ(vumo_hash_next_item_zone(&tbl_, &node, 3, 3), VUMO_HASH_NOTFOUND);
  EXPECT_EQ(vumo_hash_next_item_zone(&tbl_, &node, 5, 2), VUMO_HASH_NOTFOUND);
  DbgCapture log;
  // Here end 9 is past the bucket count; in the next call end 8 is accepted and start 9 is the one
  // refused.
  EXPECT_EQ(vumo_hash_next_item_zone(&tbl_, &node, 0, 9), VUMO_HASH_INVALID);
  EXPECT_EQ(vumo_hash_next_item_zone(&tbl_, &node, 9, 8), VUMO_HASH_INVALID);
  EXPECT_TRUE(log.Has("vumo_hash_next_item_zone end is invalid"));
  EXPECT_TRUE(log.Has("vumo_hash_next_item_zone start is invalid"));
}

TEST_F(HashTest, DeleteAllFreesEveryNodeAndKeepsTheTableUsable) {
  // "a" and "i" (97 and 105) share bucket 1, so a chain of two nodes has to be freed as well.
  for (const char* k : {"a", "b", "c", "i"}) ASSERT_EQ(vumo_hash_insert(&tbl_, k, Value(0)), VUMO_HASH_OK);
  EXPECT_EQ(vumo_hash_delete_all(&tbl_), VUMO_HASH_OK);
  EXPECT_EQ(g_values_freed, 4);
  vumo_hash_node* node = nullptr;
  EXPECT_EQ(vumo_hash_next_item(&tbl_, &node), VUMO_HASH_NOTFOUND);
  // The bucket array survives delete_all, so inserting needs no second init.
  EXPECT_EQ(vumo_hash_insert(&tbl_, "a", Value(7)), VUMO_HASH_OK);
  EXPECT_EQ(FindInt("a"), 7);
}

TEST(HashArgs, InvalidArgumentsAnswerThreeWithTheirTexts) {
  // Capture has to begin before the array below, whose initialisers already make the calls; the
  // loop only judges the results.
  DbgCapture log;
  vumo_hash_table none{};
  void* v = nullptr;
  vumo_hash_node* node = nullptr;
  struct Case {
    int rc;
    const char* text;
  } cases[] = {
      {vumo_hash_init(nullptr), "vumo_hash_init tbl is invalid"},
      {vumo_hash_insert(&none, "k", &v), "vumo_hash_insert tbl is invalid"},
      {vumo_hash_find(nullptr, "k", &v), "vumo_hash_find tbl is invalid"},
      {vumo_hash_delete(nullptr, "k"), "vumo_hash_delete tbl is invalid"},
      {vumo_hash_delete_all(nullptr), "vumo_hash_delete_all tbl is invalid"},
      {vumo_hash_destroy(&none), "vumo_hash_destroy tbl in invalid"},
      {vumo_hash_next_item(nullptr, &node), "vumo_hash_next_item tbl is invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, VUMO_HASH_INVALID) << c.text;
    EXPECT_TRUE(log.Has(c.text)) << c.text;
  }

  // value_free is left unset, and init still accepts the table.
  vumo_hash_table tbl{};
  tbl.key_compare = Compare;
  tbl.key_hash = Hash;
  tbl.key_copy = Copy;
  tbl.key_free = free;
  tbl.bucket_count = 4;
  ASSERT_EQ(vumo_hash_init(&tbl), VUMO_HASH_OK);
  // The address of a local can stand in for a value only because these inserts are refused and
  // nothing is stored or freed.
  EXPECT_EQ(vumo_hash_insert(&tbl, nullptr, &v), VUMO_HASH_INVALID);
  EXPECT_EQ(vumo_hash_insert(&tbl, "k", nullptr), VUMO_HASH_INVALID);
  EXPECT_EQ(vumo_hash_find(&tbl, nullptr, &v), VUMO_HASH_INVALID);
  EXPECT_EQ(vumo_hash_find(&tbl, "k", nullptr), VUMO_HASH_INVALID);
  EXPECT_EQ(vumo_hash_delete(&tbl, nullptr), VUMO_HASH_INVALID);
  EXPECT_EQ(vumo_hash_next_item(&tbl, nullptr), VUMO_HASH_INVALID);
  for (const char* text : {"vumo_hash_insert key is invalid", "vumo_hash_insert rec is invalid",
                           "vumo_hash_find key is invalid", "vumo_hash_find rec is invalid",
                           "vumo_hash_delete key is invalid", "vumo_hash_next_item ppnode is invalid"})
    EXPECT_TRUE(log.Has(text)) << text;
  EXPECT_EQ(vumo_hash_destroy(&tbl), VUMO_HASH_OK);
}

}  // namespace
