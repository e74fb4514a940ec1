#ifndef VUMO_SEQ_H
#define VUMO_SEQ_H
/* seq_creater: the 64-bit sequence source that numbers per-frame keys. Each
 * value is the sum of the two before it (wrapping; 0 becomes 1). One owner
 * thread at a time. */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_SEQ_CREATER_TAG 20150820ULL

typedef struct seq_creater {
  uint64_t type;      /* VUMO_SEQ_CREATER_TAG while alive */
  uint64_t previous;  /* the value before the last one handed out */
  uint64_t current;   /* the last value handed out */
} seq_creater;

/* previous = current = start; none when memory is short. */
seq_creater* vumo_seq_creater_create(uint64_t start);
/* True and the next value; false (source unchanged) for a missing argument or
 * a wrong tag. */
bool vumo_seq_creater_getseq(seq_creater* seq, uint64_t* out);
/* Frees the source when its tag is right; logs and keeps it otherwise. */
void vumo_seq_creater_destory(seq_creater* seq);

#ifdef __cplusplus
}
#endif
#endif
