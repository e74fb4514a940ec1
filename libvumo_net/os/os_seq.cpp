// seq_creater: a tagged sequence source; the tag makes a stale or foreign
// pointer detectable instead of freeing or writing through it.
#include <stdlib.h>

#include "vumo_os.h"
#include "vumo_seq.h"

extern "C" {

// Hands out numbers that are each the sum of the two before, from a heap record that holds the
// last two. vumo_seq_creater_create seeds both with start, each getseq advances the pair, and
// destory clears the tag and frees the record. Nothing here locks, so threads that share a record
// must take turns.
seq_creater* vumo_seq_creater_create(uint64_t start) {
  seq_creater* seq = static_cast<seq_creater*>(vumocalloc(1, sizeof(seq_creater)));
  if (seq == nullptr) {
    dbg("vumo_seq_creater_create calloc seq_creater failed\n");
    return nullptr;
  }
  seq->type = VUMO_SEQ_CREATER_TAG;
  seq->previous = start;
  seq->current = start;
  return seq;
}

bool vumo_seq_creater_getseq(seq_creater* seq, uint64_t* out) {
  if (seq == nullptr) {
    dbg("vumo_seq_creater_getseq seq_creater is invalid\n");
    return false;
  }
  if (out == nullptr) {
    dbg("vumo_seq_creater_getseq seq is invalid\n");
    return false;
  }
  if (seq->type != VUMO_SEQ_CREATER_TAG) {
    dbg("vumo_seq_creater_getseq seems you are not a seq_creater\n");
    return false;
  }
  // Start 1 yields 2, 3, 5, 8; start 0 yields 1, 1, 2, 3, because a sum of 0, also one reached by
  // 64-bit wrap-around, becomes 1.
  uint64_t next = seq->previous + seq->current;
  if (next == 0) next = 1;
  seq->previous = seq->current;
  seq->current = next;
  *out = next;
  return true;
}

void vumo_seq_creater_destory(seq_creater* seq) {
  if (seq == nullptr) {
    dbg("vumo_seq_creater_destory seq_creater is invalid\n");
    return;
  }
  if (seq->type != VUMO_SEQ_CREATER_TAG) {
    dbg("vumo_seq_creater_destory seems you are not a seq_creater\n");
    return;
  }
  seq->type = 0;
  vumofree(seq);
}

}  // extern "C"
