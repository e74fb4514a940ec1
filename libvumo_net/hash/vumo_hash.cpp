// Chained hash table with owner-supplied key and value functions.
#include "vumo_hash.h"

#include "vumo_os.h"

namespace {

// The gate for insert, find, delete and iteration: past it, BucketOf can divide by bucket_count
// and call key_hash. Freeing the table doesn't need the key functions and checks less.
bool Usable(const vumo_hash_table* tbl) {
  return tbl != nullptr && tbl->buckets != nullptr && tbl->bucket_count > 0 && tbl->key_hash != nullptr &&
         tbl->key_compare != nullptr;
}

// Equal keys must hash alike, or a lookup searches the wrong chain.
uint32_t BucketOf(const vumo_hash_table* tbl, const void* key) { return tbl->key_hash(key) % tbl->bucket_count; }

// Releases what the node holds, then the node itself. A table without value_free leaves its values
// to the owner. The node must already be out of its chain, or its next pointer saved.
void FreeNode(vumo_hash_table* tbl, vumo_hash_node* node) {
  if (tbl->key_free != nullptr) tbl->key_free(node->key);
  if (tbl->value_free != nullptr) tbl->value_free(node->value);
  vumofree(node);
}

// First node at or after bucket `from` and before `end`; null when none.
vumo_hash_node* FirstFrom(const vumo_hash_table* tbl, uint32_t from, uint32_t end) {
  for (uint32_t b = from; b < end; ++b)
    if (tbl->buckets[b] != nullptr) return tbl->buckets[b];
  return nullptr;
}

// The node itself is the cursor: null starts the walk, and the end sets it back to null, so a
// further call starts over. The node must still be in the table, because its next pointer and key
// are read to move on.
int Next(vumo_hash_table* tbl, vumo_hash_node** node, uint32_t start, uint32_t end) {
  vumo_hash_node* next = nullptr;
  if (*node == nullptr) {
    next = FirstFrom(tbl, start, end);
  } else if ((*node)->next != nullptr) {
    next = (*node)->next;
  } else {
    // The chain is finished, so the key is hashed again to learn which bucket it was; the search
    // goes on from the one after.
    uint32_t from = BucketOf(tbl, (*node)->key) + 1;
    next = FirstFrom(tbl, from, end);
  }
  *node = next;
  return next != nullptr ? VUMO_HASH_OK : VUMO_HASH_NOTFOUND;
}

}  // namespace

extern "C" {

// The owner sets bucket_count and the functions; this only allocates the bucket array. Any array
// already there would be overwritten without being freed.
int vumo_hash_init(vumo_hash_table* tbl) {
  if (tbl == nullptr || tbl->bucket_count == 0) {
    dbg("vumo_hash_init tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  tbl->buckets = static_cast<vumo_hash_node**>(vumocalloc(tbl->bucket_count, sizeof(vumo_hash_node*)));
  if (tbl->buckets == nullptr) {
    dbg("vumo_hash_init calloc table failed\n");
    return VUMO_HASH_NOMEM;
  }
  return VUMO_HASH_OK;
}

// The table keeps a copy of the key but the value pointer itself, which value_free, if set, gets
// on deletion. When the call fails, the value remains the caller's.
int vumo_hash_insert(vumo_hash_table* tbl, const void* key, void* value) {
  if (!Usable(tbl) || tbl->key_copy == nullptr) {
    dbg("vumo_hash_insert tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (key == nullptr) {
    dbg("vumo_hash_insert key is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (value == nullptr) {
    dbg("vumo_hash_insert rec is invalid\n");
    return VUMO_HASH_INVALID;
  }
  vumo_hash_node* node = static_cast<vumo_hash_node*>(vumocalloc(1, sizeof(vumo_hash_node)));
  if (node == nullptr) {
    dbg("vumo_hash_insert calloc node failed\n");
    return VUMO_HASH_NOMEM;
  }
  node->key = tbl->key_copy(key);
  node->value = value;
  uint32_t b = BucketOf(tbl, key);
  // New nodes go to the head with no search for an equal key. After two inserts of one key, find
  // returns the later value, and deleting once brings the earlier one back.
  node->next = tbl->buckets[b];
  tbl->buckets[b] = node;
  return VUMO_HASH_OK;
}

int vumo_hash_find(vumo_hash_table* tbl, const void* key, void** value) {
  if (!Usable(tbl)) {
    dbg("vumo_hash_find tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (key == nullptr) {
    dbg("vumo_hash_find key is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (value == nullptr) {
    dbg("vumo_hash_find rec is invalid\n");
    return VUMO_HASH_INVALID;
  }
  for (vumo_hash_node* n = tbl->buckets[BucketOf(tbl, key)]; n != nullptr; n = n->next)
    if (tbl->key_compare(n->key, key)) {
      *value = n->value;
      // The caller gets the stored pointer, not a copy; deleting the entry runs value_free on it.
      return VUMO_HASH_OK;
    }
  return VUMO_HASH_NOTFOUND;
}

int vumo_hash_delete(vumo_hash_table* tbl, const void* key) {
  if (!Usable(tbl)) {
    dbg("vumo_hash_delete tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (key == nullptr) {
    dbg("vumo_hash_delete key is invalid\n");
    return VUMO_HASH_INVALID;
  }
  // link points at the pointer that leads to the node, so removing the head of a chain and
  // removing a later node are the same assignment.
  for (vumo_hash_node** link = &tbl->buckets[BucketOf(tbl, key)]; *link != nullptr; link = &(*link)->next) {
    if (tbl->key_compare((*link)->key, key)) {
      vumo_hash_node* gone = *link;
      *link = gone->next;
      FreeNode(tbl, gone);
      return VUMO_HASH_OK;
    }
  }
  dbg("vumo_hash_delete not find key\n");
  return VUMO_HASH_NOTFOUND;
}

int vumo_hash_delete_all(vumo_hash_table* tbl) {
  if (tbl == nullptr || tbl->buckets == nullptr) {
    dbg("vumo_hash_delete_all tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  for (uint32_t b = 0; b < tbl->bucket_count; ++b) {
    vumo_hash_node* n = tbl->buckets[b];
    while (n != nullptr) {
      // Read before FreeNode, which releases the node that holds it.
      vumo_hash_node* next = n->next;
      FreeNode(tbl, n);
      n = next;
    }
    // Leaves an empty table that can be filled again without another init.
    tbl->buckets[b] = nullptr;
  }
  return VUMO_HASH_OK;
}

int vumo_hash_destroy(vumo_hash_table* tbl) {
  if (tbl == nullptr || tbl->buckets == nullptr) {
    dbg("vumo_hash_destroy tbl in invalid\n");
    return VUMO_HASH_INVALID;
  }
  // The nodes are reachable only through the bucket array, so they go first.
  vumo_hash_delete_all(tbl);
  vumofree(tbl->buckets);
  // Makes later calls, a second destroy included, answer VUMO_HASH_INVALID instead of using the
  // freed array.
  tbl->buckets = nullptr;
  return VUMO_HASH_OK;
}

int vumo_hash_next_item(vumo_hash_table* tbl, vumo_hash_node** node) {
  if (!Usable(tbl)) {
    dbg("vumo_hash_next_item tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (node == nullptr) {
    dbg("vumo_hash_next_item ppnode is invalid\n");
    return VUMO_HASH_INVALID;
  }
  return Next(tbl, node, 0, tbl->bucket_count);
}

// Walks buckets start up to, but not including, end. With 10 buckets, the zones 0 to 5 and 5 to 10
// together visit each node once. Pass the same bounds throughout a walk.
int vumo_hash_next_item_zone(vumo_hash_table* tbl, vumo_hash_node** node, uint32_t start, uint32_t end) {
  if (!Usable(tbl)) {
    dbg("vumo_hash_next_item_zone tbl is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (node == nullptr) {
    dbg("vumo_hash_next_item_zone ppnode is invalid\n");
    return VUMO_HASH_INVALID;
  }
  // start may equal bucket_count: the zone is then empty and a new walk answers
  // VUMO_HASH_NOTFOUND.
  if (start > tbl->bucket_count) {
    dbg("vumo_hash_next_item_zone start is invalid\n");
    return VUMO_HASH_INVALID;
  }
  if (end > tbl->bucket_count) {
    dbg("vumo_hash_next_item_zone end is invalid\n");
    return VUMO_HASH_INVALID;
  }
  return Next(tbl, node, start, end);
}

}  // extern "C"
