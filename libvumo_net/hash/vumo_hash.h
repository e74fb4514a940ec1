#ifndef VUMO_HASH_H
#define VUMO_HASH_H
/* A generic hash table with separate chaining; keys and values are opaque and
 * handled by the owner's functions. No lock: the owner serialises access. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VUMO_HASH_OK = 0,
  VUMO_HASH_NOMEM = 1,
  VUMO_HASH_NOTFOUND = 2,  /* also: no further item */
  VUMO_HASH_INVALID = 3,
};

typedef struct vumo_hash_node {
  struct vumo_hash_node* next;
  void* key;    /* as made by key_copy */
  void* value;
} vumo_hash_node;

typedef struct vumo_hash_table {
  int (*key_compare)(const void* stored, const void* key); /* non-zero when equal */
  uint32_t (*key_hash)(const void* key);
  void* (*key_copy)(const void* key);
  void (*key_free)(void* stored);
  void (*value_free)(void* value);
  vumo_hash_node** buckets; /* made by vumo_hash_init */
  uint32_t bucket_count;    /* set by the owner before vumo_hash_init */
} vumo_hash_table;

int vumo_hash_init(vumo_hash_table* tbl);
/* Inserts at the front of the key's chain: an equal key inserted later shadows
 * the earlier one. */
int vumo_hash_insert(vumo_hash_table* tbl, const void* key, void* value);
int vumo_hash_find(vumo_hash_table* tbl, const void* key, void** value);
int vumo_hash_delete(vumo_hash_table* tbl, const void* key);
int vumo_hash_delete_all(vumo_hash_table* tbl);
int vumo_hash_destroy(vumo_hash_table* tbl);
/* *node null starts at bucket 0; 0 and the next node, or 2 and null at the end. */
int vumo_hash_next_item(vumo_hash_table* tbl, vumo_hash_node** node);
/* The same within buckets [start, end). */
int vumo_hash_next_item_zone(vumo_hash_table* tbl, vumo_hash_node** node, uint32_t start, uint32_t end);

#ifdef __cplusplus
}
#endif
#endif
