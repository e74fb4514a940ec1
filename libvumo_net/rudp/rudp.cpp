// The reliable-UDP ARQ core: segment queues, input, flush and the close
// handshake of one conversation.
#include "rudp.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/clock.h"
#include "vumo_os.h"

namespace {

// Signed 32-bit difference: negative when a is before b, so wrap-around of
// ticks and sequence numbers is harmless.
inline int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Expects lower <= upper. A value below lower becomes lower and one above upper becomes upper.
inline uint32_t Bound(uint32_t lower, uint32_t value, uint32_t upper) {
  return value < lower ? lower : (value > upper ? upper : value);
}

// ---- segment queues -------------------------------------------------------

rudp_segment* SegmentNew(uint32_t size) {
  // Header and payload share one block, so a single free() releases both. Only the header is
  // zeroed; the payload bytes stay undefined until the caller copies data in.
  auto* seg = static_cast<rudp_segment*>(malloc(sizeof(rudp_segment) + size));
  if (seg != nullptr) memset(seg, 0, sizeof(rudp_segment));
  return seg;
}

// Unlinks without freeing, so the caller takes over the segment. seg must really be in q: a
// segment with no neighbours rewrites head and tail, and the count drops regardless.
void QueueRemove(rudp_queue* q, rudp_segment* seg) {
  if (seg->prev != nullptr) seg->prev->next = seg->next; else q->head = seg->next;
  if (seg->next != nullptr) seg->next->prev = seg->prev; else q->tail = seg->prev;
  seg->prev = seg->next = nullptr;
  --q->count;
}

void QueueInsertAfter(rudp_queue* q, rudp_segment* pos, rudp_segment* seg) {
  // pos == null inserts at the front.
  seg->prev = pos;
  seg->next = pos != nullptr ? pos->next : q->head;
  // The new neighbour on each side is patched, or the queue end when there is no neighbour.
  // Inserting into an empty queue with pos null therefore sets both head and tail to seg.
  if (seg->next != nullptr) seg->next->prev = seg; else q->tail = seg;
  if (pos != nullptr) pos->next = seg; else q->head = seg;
  ++q->count;
}

void QueueAppend(rudp_queue* q, rudp_segment* seg) { QueueInsertAfter(q, q->tail, seg); }

void QueueFree(rudp_queue* q) {
  rudp_segment* seg = q->head;
  while (seg != nullptr) {
    // The link is read before free(), since the segment's memory is gone afterwards.
    rudp_segment* next = seg->next;
    free(seg);
    seg = next;
  }
  q->head = q->tail = nullptr;
  q->count = 0;
}

// ---- wire encoding (little-endian, 24-byte header) -------------------------

char* Put8(char* p, uint32_t v) {
  *p = static_cast<char>(v & 0xFF);
  return p + 1;
}
// Keeps only the low 16 bits of v, so a larger value reaches the wire truncated.
char* Put16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  return p + 2;
}
char* Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return p + 4;
}
uint32_t Get16(const char* p) {
  // Reading through uint8_t stops bytes of 0x80 and above from being sign-extended where char is
  // signed.
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return u[0] | (u[1] << 8);
}
uint32_t Get32(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  // The top byte is widened to unsigned before the shift; as an int, a byte of 0x80 or more would
  // be shifted into the sign bit.
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

// Field order fixes the offsets rudp_input reads back: conv 0, cmd 4, frg 5, wnd 6, ts 8, sn 12,
// una 16, len 20. Change both sides together. Returns the position just past the header, where the
// payload goes.
char* Encode(char* p, const rudp_segment* seg) {
  p = Put32(p, seg->conv);
  p = Put8(p, seg->cmd);
  p = Put8(p, seg->frg);
  p = Put16(p, seg->wnd);
  p = Put32(p, seg->ts);
  p = Put32(p, seg->sn);
  p = Put32(p, seg->una);
  return Put32(p, seg->len);
}

// Segments of the receive queue that count against the window. A message
// with more fragments than the window could never complete if its first
// fragments filled the queue; while the head message is incomplete its
// segments do not count (it holds at most 255).
uint32_t RcvHeld(const rudp_block* b) {
  const rudp_segment* head = b->rcv_queue.head;
  // frg counts the fragments still to follow, so a head with frg 3 needs 4 segments. With 2 queued
  // the message is incomplete and the result is 0; with 4 it is 4.
  if (head != nullptr && b->rcv_queue.count < head->frg + 1) return 0;
  return b->rcv_queue.count;
}

// The free window advertised to the peer. It is clamped at 0 because a long message can leave more
// segments queued than rcv_wnd, and the unsigned subtraction would otherwise wrap.
uint32_t WndUnused(const rudp_block* b) {
  uint32_t held = RcvHeld(b);
  return held < b->rcv_wnd ? b->rcv_wnd - held : 0;
}

// ---- receive side ------------------------------------------------------------

// Moves in-order segments from rcv_buf to rcv_queue while the queue has room.
void MoveReady(rudp_block* b) {
  while (b->rcv_buf.head != nullptr) {
    rudp_segment* seg = b->rcv_buf.head;
    // A gap in the numbering stops the move, which keeps rcv_queue in order. The held count is
    // taken again on each pass because it can jump: with rcv_wnd 4 and a 6-fragment message it
    // reads 0 until the sixth segment arrives, then 6, and the loop stops.
    if (seg->sn != b->rcv_nxt || RcvHeld(b) >= b->rcv_wnd) break;
    QueueRemove(&b->rcv_buf, seg);
    QueueAppend(&b->rcv_queue, seg);
    ++b->rcv_nxt;
  }
}

// Inserts a received push in order; the caller has checked the window.
void StoreData(rudp_block* b, rudp_segment* newseg) {
  uint32_t sn = newseg->sn;
  // Scans from the tail because new data mostly belongs near the end. With 5, 6, 9 buffered, sn 7
  // stops at 6 and goes in after it; sn 4 runs off the front, leaving pos null, which inserts at
  // the head.
  rudp_segment* pos = b->rcv_buf.tail;
  bool repeat = false;
  for (; pos != nullptr; pos = pos->prev) {
    if (pos->sn == sn) {
      repeat = true;
      break;
    }
    if (Diff(sn, pos->sn) > 0) break;
  }
  if (repeat) {
    // StoreData owns newseg either way: it is linked into the queue or freed here, so the caller
    // must not touch it afterwards.
    free(newseg);
  } else {
    QueueInsertAfter(&b->rcv_buf, pos, newseg);
  }
  MoveReady(b);
}

// Queues an sn/ts pair for the next rudp_flush, which writes it out as an ack. The list holds two
// words per entry and grows by doubling. If growing fails, the old list stays intact and this one
// ack is dropped.
void AckPush(rudp_block* b, uint32_t sn, uint32_t ts) {
  if (b->ack_count + 1 > b->ack_capacity) {
    uint32_t newsize = RUDP_ACKLIST_INIT;
    while (newsize < b->ack_count + 1) newsize <<= 1;
    auto* list = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * 2 * newsize));
    if (list == nullptr) {
      dbg("rudp_ack_push should never acklist malloc failed, should abort");
      return;
    }
    if (b->acklist != nullptr) {
      memcpy(list, b->acklist, sizeof(uint32_t) * 2 * b->ack_count);
      free(b->acklist);
    }
    b->acklist = list;
    b->ack_capacity = newsize;
  }
  b->acklist[b->ack_count * 2] = sn;
  b->acklist[b->ack_count * 2 + 1] = ts;
  ++b->ack_count;
}

// ---- send side -----------------------------------------------------------------

// The sample comes from the peer's echoed timestamp, so it may be anything up to
// INT32_MAX: the sums are taken in 64 bits. The averages never exceed their
// largest input, so srtt and rttvar still fit their 32-bit fields.
void UpdateRtt(rudp_block* b, int32_t rtt) {
  // srtt 0 means no sample yet. A first sample of 100 gives srtt 100 and rttvar 50. A following
  // 180 has delta 80, so rttvar = (150 + 80) / 4 = 57 and srtt = (700 + 180) / 8 = 110.
  if (b->srtt == 0) {
    b->srtt = rtt;
    b->rttvar = rtt / 2;
  } else {
    int64_t delta = static_cast<int64_t>(rtt) - b->srtt;
    if (delta < 0) delta = -delta;
    b->rttvar = static_cast<int32_t>((3 * static_cast<int64_t>(b->rttvar) + delta) / 4);
    b->srtt = static_cast<int32_t>((7 * static_cast<int64_t>(b->srtt) + rtt) / 8);
    // Keeps srtt off 0, which would make the next sample count as the first one again.
    if (b->srtt < 1) b->srtt = 1;
  }
  int64_t rttvar4 = 4 * static_cast<int64_t>(b->rttvar);
  // The margin is at least one flush interval, since a resend can only happen on a flush. With
  // srtt 110, rttvar 57 and an interval below 228, rto is 110 + 228 = 338 before the limits are
  // applied.
  int64_t rto = b->srtt + std::max<int64_t>(b->interval, rttvar4);
  if (rto < b->min_rto) rto = b->min_rto;
  if (rto > RUDP_RTO_MAX) rto = RUDP_RTO_MAX;
  b->rto = static_cast<int32_t>(rto);
}

// Recomputes the oldest unacknowledged number from snd_buf. Must run after anything that removes
// segments there, because the send window and the ack range checks start from snd_una. An empty
// buffer means everything sent is acknowledged, hence snd_nxt.
void ShrinkBuf(rudp_block* b) {
  b->snd_una = b->snd_buf.head != nullptr ? b->snd_buf.head->sn : b->snd_nxt;
}

void ParseAck(rudp_block* b, uint32_t sn) {
  // Ignores acks for numbers already settled or not yet sent; the valid range is snd_una up to but
  // not including snd_nxt.
  if (Diff(sn, b->snd_una) < 0 || Diff(sn, b->snd_nxt) >= 0) return;
  for (rudp_segment* seg = b->snd_buf.head; seg != nullptr; seg = seg->next) {
    if (seg->sn == sn) {
      QueueRemove(&b->snd_buf, seg);
      free(seg);
      break;
    }
    // snd_buf ascends by sn, so once a larger number is met the wanted one was already removed.
    if (Diff(sn, seg->sn) < 0) break;
  }
}

// Cumulative ack: una is the next number the peer expects, so una 7 frees 5 and 6 but keeps 7. The
// caller must follow with ShrinkBuf.
void ParseUna(rudp_block* b, uint32_t una) {
  while (b->snd_buf.head != nullptr && Diff(b->snd_buf.head->sn, una) < 0) {
    rudp_segment* seg = b->snd_buf.head;
    QueueRemove(&b->snd_buf, seg);
    free(seg);
  }
}

// Counts, for each segment older than maxack, that something sent later has arrived first.
// rudp_flush resends a segment early once this count reaches fast_resend.
void ParseFastAck(rudp_block* b, uint32_t maxack) {
  if (Diff(maxack, b->snd_una) < 0 || Diff(maxack, b->snd_nxt) >= 0) return;
  for (rudp_segment* seg = b->snd_buf.head; seg != nullptr; seg = seg->next) {
    if (Diff(seg->sn, maxack) >= 0) break;
    ++seg->fast_ack;
  }
}

// Appends one header (and payload) to the output buffer, handing the buffer
// on first when the segment would pass the MTU.
char* Emit(rudp_block* b, char* ptr, const rudp_segment* seg, const void* payload) {
  // Several segments share a datagram until the next would pass the MTU. A flush on a still empty
  // buffer is harmless, as rudp_output returns at once for size 0. The caller must carry on with
  // the returned pointer, which may have gone back to the start.
  if (static_cast<uint32_t>(ptr - b->buffer) + RUDP_OVERHEAD + seg->len > b->mtu) {
    rudp_output(b, b->buffer, static_cast<int>(ptr - b->buffer));
    ptr = b->buffer;
  }
  ptr = Encode(ptr, seg);
  if (seg->len > 0) {
    memcpy(ptr, payload, seg->len);
    ptr += seg->len;
  }
  return ptr;
}

}  // namespace

extern "C" {

rudp_block* rudp_create(uint32_t conv, void* user) {
  // calloc leaves the queues empty, the ack list unallocated, the state flags clear and cwnd at 0;
  // only non-zero defaults are set below.
  auto* b = static_cast<rudp_block*>(calloc(1, sizeof(rudp_block)));
  if (b == nullptr) {
    dbg("rudp_create rudp malloc failed");
    return nullptr;
  }
  b->conv = conv;
  b->user = user;
  b->snd_wnd = RUDP_WND_SND;
  b->rcv_wnd = RUDP_WND_RCV;
  // An assumed value until the first valid header from the peer replaces it.
  b->peer_wnd = RUDP_WND_RCV;
  b->mtu = RUDP_MTU_DEF;
  b->mss = b->mtu - RUDP_OVERHEAD;
  b->buffer = static_cast<char*>(malloc(3 * (b->mtu + RUDP_OVERHEAD)));
  if (b->buffer == nullptr) {
    dbg("rudp_create rudp->buffer malloc failed");
    free(b);
    return nullptr;
  }
  b->rto = RUDP_RTO_DEF;
  b->min_rto = RUDP_RTO_MIN;
  b->interval = RUDP_INTERVAL;
  b->next_flush = RUDP_INTERVAL;
  b->ssthresh = RUDP_THRESH_INIT;
  b->dead_link_ms = RUDP_DEADLINK_MS;
  return b;
}

void rudp_release(rudp_block* b) {
  if (b == nullptr) {
    dbg("rudp_release rudp is invalid");
    return;
  }
  // Drops unsent and undelivered data without telling the peer. For an orderly end, call
  // rudp_close and keep updating until rudp_can_close returns 1.
  QueueFree(&b->snd_queue);
  QueueFree(&b->snd_buf);
  QueueFree(&b->rcv_buf);
  QueueFree(&b->rcv_queue);
  free(b->buffer);
  free(b->acklist);
  free(b);
}

void rudp_close(rudp_block* b) {
  if (b == nullptr) {
    dbg("rudp_close rudp is invalid");
    return;
  }
  // Only records the request. rudp_flush sends the close segment once snd_queue has drained, so
  // data accepted earlier goes out first. Repeated calls, or a call after the peer has closed,
  // change nothing.
  if (b->close_state == RUDP_OPEN) b->close_state = RUDP_CLOSE_REQUESTED;
}

int rudp_can_close(const rudp_block* b) {
  if (b == nullptr) return 1;
  // Also true for an open conversation with nothing queued or awaiting an ack.
  return b->close_state == RUDP_CLOSED || (b->snd_queue.count == 0 && b->snd_buf.count == 0);
}

// Limit on snd_queue in segments, not bytes, so it shifts with the MTU. b must not be null.
uint32_t rudp_send_limit(const rudp_block* b) {
  return b->mss == 0 ? 0 : RUDP_SEND_LIMIT_BYTES / b->mss;
}

int rudp_send(rudp_block* b, const char* buf, int len) {
  if (b == nullptr) return -1;
  if (b->close_state != RUDP_OPEN) {
    dbg("rudp_send connection closed");
    return -1;
  }
  if (b->mss == 0) {
    dbg("rudp_send rudp->mss <=0");
    return -1;
  }
  if (len < 0) return -1;
  if (len > 0 && buf == nullptr) return -1;
  uint32_t ulen = static_cast<uint32_t>(len);
  // Rounds up, and an empty message still takes one segment. With mss 1000, 2500 bytes give (2500
  // + 999) / 1000 = 3.
  uint32_t count = ulen <= b->mss ? 1 : (ulen + b->mss - 1) / b->mss;
  if (count > RUDP_MAX_FRAGMENTS) return -2;
  uint32_t limit = rudp_send_limit(b);
  // Checked for the whole message before anything is queued, so a message over the limit is
  // refused entire, not cut short.
  if (b->snd_queue.count + count > limit) {
    dbg("rudp buffer over limit len:%d  addlen:%d maxlen:%d", static_cast<int>(b->snd_queue.count),
        static_cast<int>(count), static_cast<int>(limit));
    return -2;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = ulen > b->mss ? b->mss : ulen;
    rudp_segment* seg = SegmentNew(size);
    if (seg == nullptr) return -2;
    if (size > 0) memcpy(seg->data, buf, size);
    seg->len = size;
    // Counts down to 0 on the last fragment: three segments carry 2, 1, 0. The receiver learns the
    // message's size in segments from the first and its end from the 0.
    seg->frg = count - i - 1;
    QueueAppend(&b->snd_queue, seg);
    buf += size;
    ulen -= size;
  }
  return 0;
}

int rudp_peeksize(const rudp_block* b) {
  if (b == nullptr) {
    dbg("rudp_peeksize rudp is invalid");
    return -1;
  }
  const rudp_segment* seg = b->rcv_queue.head;
  // An empty queue gives 0 while open, meaning try later, and -1 once closing has begun.
  if (seg == nullptr) return b->close_state != RUDP_OPEN ? -1 : 0;
  if (seg->frg == 0) return static_cast<int>(seg->len);
  // Fragments reach rcv_queue in order, so comparing counts is enough to tell that the whole
  // message is present.
  if (b->rcv_queue.count < seg->frg + 1) return 0;
  int length = 0;
  for (; seg != nullptr; seg = seg->next) {
    length += static_cast<int>(seg->len);
    if (seg->frg == 0) break;
  }
  return length;
}

int rudp_recv(rudp_block* b, char* buf, int len) {
  if (b == nullptr) return -1;
  if (b->close_state != RUDP_OPEN) {
    dbg("rudp_recv connection closed");
    return -1;
  }
  if (b->rcv_queue.count == 0) return 0;
  // A negative len asks for a peek: -1500 copies up to 1500 bytes and leaves the message queued.
  bool peek = len < 0;
  long size = peek ? -static_cast<long>(len) : len;
  int peeksize = rudp_peeksize(b);
  if (peeksize < 0) return -1;
  if (peeksize == 0) return 0;
  if (peeksize > size || buf == nullptr) return -3;
  // Must be noted before segments are removed, to tell later whether this read reopened a full
  // window.
  bool recover = RcvHeld(b) >= b->rcv_wnd;

  int copied = 0;
  rudp_segment* seg = b->rcv_queue.head;
  while (seg != nullptr) {
    rudp_segment* next = seg->next;
    memcpy(buf + copied, seg->data, seg->len);
    copied += static_cast<int>(seg->len);
    uint32_t frg = seg->frg;
    if (!peek) {
      QueueRemove(&b->rcv_queue, seg);
      free(seg);
    }
    if (frg == 0) break;
    seg = next;
  }
  if (copied != peeksize) {
    dbg("rudp_recv shouled never len[%d] != peeksize[%d]", copied, peeksize);
    return -1;
  }
  // Room freed by the read lets segments waiting in rcv_buf move up. Only then is the window
  // tested: if it went from full to open, the next flush sends a window notice so that the peer
  // can resume.
  MoveReady(b);
  if (recover && RcvHeld(b) < b->rcv_wnd) b->probe_flags |= RUDP_ASK_TELL;
  return copied;
}

int rudp_input(rudp_block* b, const char* data, long size) {
  if (b == nullptr) return -1;
  uint32_t prev_una = b->snd_una;
  if (data == nullptr || size < RUDP_OVERHEAD) return -1;
  bool acked = false;
  uint32_t maxack = 0;
  long datagram_size = size;

  // A datagram may hold several segments back to back. Those handled before a bad one keep their
  // effect, even though the call then returns an error.
  while (size >= RUDP_OVERHEAD) {
    uint32_t conv = Get32(data);
    if (conv != b->conv) {
      dbg("rudp_input package sn=%d local sn=%d datasize=%d", static_cast<int>(conv),
          static_cast<int>(b->conv), static_cast<int>(datagram_size));
      return -1;
    }
    uint32_t cmd = static_cast<uint8_t>(data[4]);
    uint32_t frg = static_cast<uint8_t>(data[5]);
    uint32_t wnd = Get16(data + 6);
    uint32_t ts = Get32(data + 8);
    uint32_t sn = Get32(data + 12);
    uint32_t una = Get32(data + 16);
    uint32_t len = Get32(data + 20);
    data += RUDP_OVERHEAD;
    size -= RUDP_OVERHEAD;
    // Tested before the payload is touched; len comes off the wire and may exceed what is left.
    if (static_cast<unsigned long>(size) < len) return -2;
    if (cmd < RUDP_CMD_PUSH || cmd > RUDP_CMD_CLOSE) return -3;

    b->peer_wnd = wnd;
    // Every segment type carries una and wnd, so even a probe releases acknowledged data. This
    // runs before the switch so that ParseAck works from an up-to-date snd_una.
    ParseUna(b, una);
    ShrinkBuf(b);

    switch (cmd) {
      case RUDP_CMD_CLOSE:
        b->close_state = b->close_state == RUDP_CLOSE_SENT ? RUDP_CLOSED : RUDP_PEER_CLOSED;
        AckPush(b, sn, ts);
        break;
      case RUDP_CMD_ACK:
        // ts is our own send time echoed back. One that lies ahead of current gives a negative
        // difference and is not used as a sample.
        if (Diff(b->current, ts) >= 0) UpdateRtt(b, Diff(b->current, ts));
        ParseAck(b, sn);
        ShrinkBuf(b);
        if (!acked || Diff(sn, maxack) > 0) maxack = sn;
        acked = true;
        break;
      case RUDP_CMD_PUSH:
        // With rcv_nxt 10 and rcv_wnd 32, numbers 10 to 41 are accepted.
        if (Diff(sn, b->rcv_nxt + b->rcv_wnd) >= 0) break;  // outside the window: dropped, unacknowledged
        if (Diff(sn, b->rcv_nxt) < 0) {
          AckPush(b, sn, ts);  // already delivered: the peer missed our ack
          break;
        }
        {
          // Acknowledge only what is stored: a lost copy must be resent.
          rudp_segment* seg = SegmentNew(len);
          if (seg == nullptr) break;
          seg->conv = conv;
          seg->cmd = cmd;
          seg->frg = frg;
          seg->wnd = wnd;
          seg->ts = ts;
          seg->sn = sn;
          seg->una = una;
          seg->len = len;
          if (len > 0) memcpy(seg->data, data, len);
          AckPush(b, sn, ts);
          StoreData(b, seg);
        }
        break;
      case RUDP_CMD_WASK:
        b->probe_flags |= RUDP_ASK_TELL;
        break;
      case RUDP_CMD_WINS:
        break;
    }
    data += len;
    size -= len;
  }

  // Runs once per datagram with the highest acked number, so a datagram full of acks raises each
  // fast_ack by at most one.
  if (acked) ParseFastAck(b, maxack);

  // The congestion window grows only when snd_una advanced, and by at most one segment per call.
  // Below ssthresh it gains one each time.
  if (Diff(b->snd_una, prev_una) > 0 && b->cwnd < b->peer_wnd) {
    uint32_t mss = b->mss;
    if (b->cwnd < b->ssthresh) {
      ++b->cwnd;
      b->incr += mss;
    } else {
      if (b->incr < mss) b->incr = mss;
      // Past ssthresh, incr tracks the window in bytes and grows by a fraction of a segment. With
      // mss 1000, cwnd 4 and incr 4000 the steps give 4312, 4605, 4884, 5150; the fourth passes
      // 5000 and cwnd becomes 5.
      b->incr += (mss * mss) / b->incr + (mss / 16);
      if ((b->cwnd + 1) * mss <= b->incr) ++b->cwnd;
    }
    if (b->cwnd > b->peer_wnd) {
      b->cwnd = b->peer_wnd;
      b->incr = b->peer_wnd * mss;
    }
  }
  return 0;
}

int rudp_output(rudp_block* b, const char* data, int size) {
  if (b == nullptr) {
    dbg("rudp_output rudp is invalid");
    return -1;
  }
  if (b->output == nullptr) {
    dbg("rudp_output rudp->output is invalid");
    return -1;
  }
  // rudp_flush ends with an unconditional call, so an empty buffer is filtered out here and not
  // handed to the callback.
  if (size == 0) return 0;
  return b->output(data, size, b, b->user);
}

void rudp_flush(rudp_block* b) {
  if (b == nullptr) return;
  // Two clocks: current is the time last given to rudp_update and drives timestamps and resends,
  // while now is the platform tick, used only with first_sent for the dead-link check. They must
  // not be mixed.
  uint32_t current = b->current;
  uint32_t now = platform::Tick32();
  char* ptr = b->buffer;
  bool change = false;
  bool lost = false;

  // The template's sn and ts stay those of the last ack written: probes repeat them.
  rudp_segment seg{};
  seg.conv = b->conv;
  seg.cmd = RUDP_CMD_ACK;
  seg.wnd = WndUnused(b);
  seg.una = b->rcv_nxt;

  for (uint32_t i = 0; i < b->ack_count; ++i) {
    seg.sn = b->acklist[i * 2];
    seg.ts = b->acklist[i * 2 + 1];
    ptr = Emit(b, ptr, &seg, nullptr);
  }
  b->ack_count = 0;

  // The peer has no room, so its window is asked for at growing intervals: each wait is half as
  // long again as the last, up to the limit. The first pass only starts the timer. Without the
  // probe, a lost window notice would stall sending for good.
  if (b->peer_wnd == 0) {
    if (b->probe_wait == 0) {
      b->probe_wait = RUDP_PROBE_INIT;
      b->probe_time = current + b->probe_wait;
    } else if (Diff(current, b->probe_time) >= 0) {
      if (b->probe_wait < RUDP_PROBE_INIT) b->probe_wait = RUDP_PROBE_INIT;
      b->probe_wait += b->probe_wait / 2;
      if (b->probe_wait > RUDP_PROBE_LIMIT) b->probe_wait = RUDP_PROBE_LIMIT;
      b->probe_time = current + b->probe_wait;
      b->probe_flags |= RUDP_ASK_SEND;
    }
  } else {
    b->probe_time = 0;
    b->probe_wait = 0;
  }
  if (b->probe_flags & RUDP_ASK_SEND) {
    seg.cmd = RUDP_CMD_WASK;
    ptr = Emit(b, ptr, &seg, nullptr);
  }
  if (b->probe_flags & RUDP_ASK_TELL) {
    seg.cmd = RUDP_CMD_WINS;
    ptr = Emit(b, ptr, &seg, nullptr);
  }
  b->probe_flags = 0;

  // The smallest of our send window, the peer's window and, unless no_cwnd is set, the congestion
  // window.
  uint32_t window = b->snd_wnd < b->peer_wnd ? b->snd_wnd : b->peer_wnd;
  if (b->no_cwnd == 0 && b->cwnd < window) window = b->cwnd;

  // Limits numbers in flight: with snd_una 5 and window 4, segments 5 to 8 may go out. Appending
  // at the tail with rising numbers keeps snd_buf sorted, which the ack functions rely on.
  while (Diff(b->snd_nxt, b->snd_una + window) < 0) {
    rudp_segment* newseg = b->snd_queue.head;
    if (newseg != nullptr) {
      QueueRemove(&b->snd_queue, newseg);
    } else {
      // Reached only with snd_queue empty, so the close segment follows all queued data. It takes
      // a sequence number and sits in snd_buf, so it is resent until acknowledged like a push.
      if (b->close_state != RUDP_CLOSE_REQUESTED && b->close_state != RUDP_PEER_CLOSED) break;
      newseg = SegmentNew(0);
      if (newseg == nullptr) {
        b->close_state = RUDP_CLOSED;
        break;
      }
      newseg->cmd = RUDP_CMD_CLOSE;
      newseg->frg = 0;
      dbg("rudp_flush send close flag sn %d", static_cast<int>(b->snd_nxt));
      // Our own request now waits for the peer's close, which makes rudp_input set RUDP_CLOSED; a
      // close that answers the peer's gets a separate state. Either change also stops a second
      // close from being created here.
      b->close_state = b->close_state == RUDP_CLOSE_REQUESTED ? RUDP_CLOSE_SENT : RUDP_CLOSE_ANSWERED;
    }
    bool is_close = newseg->cmd == RUDP_CMD_CLOSE;
    QueueAppend(&b->snd_buf, newseg);
    newseg->conv = b->conv;
    if (!is_close) newseg->cmd = RUDP_CMD_PUSH;
    newseg->wnd = seg.wnd;
    newseg->ts = current;
    newseg->sn = b->snd_nxt++;
    newseg->una = b->rcv_nxt;
    newseg->resend_at = current;
    newseg->rto = static_cast<uint32_t>(b->rto);
    newseg->fast_ack = 0;
    newseg->first_sent = 0;
    if (is_close) break;
  }

  // Zero turns fast resend off: the threshold becomes the largest 32-bit value.
  uint32_t resent = b->fast_resend > 0 ? b->fast_resend : 0xFFFFFFFFu;
  // Extra grace for the first timeout only, an eighth of rto: with rto 200 the first resend is due
  // after 225.
  uint32_t extra = b->nodelay == 0 ? static_cast<uint32_t>(b->rto >> 3) : 0;

  for (rudp_segment* s = b->snd_buf.head; s != nullptr; s = s->next) {
    bool needsend = false;
    if (s->first_sent == 0) {
      needsend = true;
      s->first_sent = now != 0 ? now : 1;  // 0 means never sent
      s->rto = static_cast<uint32_t>(b->rto);
      s->resend_at = current + s->rto + extra;
    } else if (Diff(current, s->resend_at) >= 0) {
      needsend = true;
      s->rto += b->nodelay == 0 ? static_cast<uint32_t>(b->rto) : 2 * static_cast<uint32_t>(b->rto);
      s->resend_at = current + s->rto;
      lost = true;
    } else if (s->fast_ack >= resent) {
      needsend = true;
      s->fast_ack = 0;
      s->resend_at = current + s->rto;
      change = true;
    }
    if (needsend) {
      // Refreshed on each transmission, so the echoed ts times the latest copy and the peer gets
      // the current window and una.
      s->ts = current;
      s->wnd = seg.wnd;
      s->una = b->rcv_nxt;
      ptr = Emit(b, ptr, s, s->data);
    }
    if (now - s->first_sent >= b->dead_link_ms) b->close_state = RUDP_CLOSE_REQUESTED;
  }

  // Sends whatever Emit left in the buffer.
  rudp_output(b, b->buffer, static_cast<int>(ptr - b->buffer));

  if (change) {
    uint32_t inflight = b->snd_nxt - b->snd_una;
    b->ssthresh = inflight / 2;
    if (b->ssthresh < RUDP_THRESH_MIN) b->ssthresh = RUDP_THRESH_MIN;
    // After a fast resend the window restarts from half the numbers in flight, plus the count of
    // later arrivals that triggered it.
    b->cwnd = b->ssthresh + resent;
    b->incr = b->cwnd * b->mss;
  }
  // Comes after the fast-resend case so that a timeout in the same flush overrides it: cwnd falls
  // to one segment.
  if (lost) {
    b->ssthresh = window / 2;
    if (b->ssthresh < RUDP_THRESH_MIN) b->ssthresh = RUDP_THRESH_MIN;
    b->cwnd = 1;
    b->incr = b->mss;
  }
  // A new block starts with cwnd 0, so with congestion control on its first flush sends no data;
  // this opens the window for the next one.
  if (b->cwnd < 1) {
    b->cwnd = 1;
    b->incr = b->mss;
  }
}

void rudp_update(rudp_block* b, uint32_t current) {
  if (b == nullptr) return;
  b->current = current;
  if (b->updated == 0) {
    b->updated = 1;
    b->next_flush = current;
  }
  int32_t slap = Diff(current, b->next_flush);
  // A jump of 10000 ticks or more either way is treated as a clock change: the schedule restarts
  // at current and flushes now.
  if (slap >= 10000 || slap < -10000) {
    b->next_flush = current;
    slap = 0;
  }
  if (slap >= 0) {
    b->next_flush += b->interval;
    // After a late call, missed flushes are skipped, not made up in a burst. With interval 20,
    // next_flush 100 and current 150, the sum 120 is already past, so the next is set to 170.
    if (Diff(current, b->next_flush) >= 0) b->next_flush = current + b->interval;
    rudp_flush(b);
  }
}

// Returns the time at which rudp_update should next be called: the earlier of the next flush and
// the nearest resend, at most one interval ahead. New sends or input can make an earlier call
// useful, so ask again after them.
uint32_t rudp_check(const rudp_block* b, uint32_t current) {
  if (b == nullptr || b->updated == 0) return current;
  uint32_t next_flush = b->next_flush;
  int32_t slap = Diff(current, next_flush);
  if (slap >= 10000 || slap < -10000) next_flush = current;
  if (Diff(current, next_flush) >= 0) return current;
  int32_t tm_flush = Diff(next_flush, current);
  int32_t tm_packet = 0x7FFFFFFF;
  for (const rudp_segment* s = b->snd_buf.head; s != nullptr; s = s->next) {
    int32_t diff = Diff(s->resend_at, current);
    if (diff <= 0) return current;
    if (diff < tm_packet) tm_packet = diff;
  }
  int32_t minimal = tm_packet < tm_flush ? tm_packet : tm_flush;
  if (minimal >= static_cast<int32_t>(b->interval)) minimal = static_cast<int32_t>(b->interval);
  return current + static_cast<uint32_t>(minimal);
}

int rudp_setmtu(rudp_block* b, int mtu) {
  if (b == nullptr || mtu < 50) return -1;
  // The new buffer is obtained before the old one is freed, so a failure leaves the block
  // unchanged. The minimum of 50 leaves an mss of 26 after the 24-byte header.
  char* buffer = static_cast<char*>(malloc(3 * (static_cast<size_t>(mtu) + RUDP_OVERHEAD)));
  if (buffer == nullptr) return -2;
  b->mtu = static_cast<uint32_t>(mtu);
  b->mss = b->mtu - RUDP_OVERHEAD;
  free(b->buffer);
  b->buffer = buffer;
  return 0;
}

int rudp_interval(rudp_block* b, int interval) {
  if (b == nullptr) return -1;
  b->interval = Bound(RUDP_INTERVAL_MIN, static_cast<uint32_t>(interval < 0 ? 0 : interval), RUDP_INTERVAL_MAX);
  return 0;
}

// A negative argument leaves its setting as it is. A new min_rto takes effect at the next
// round-trip sample, since only UpdateRtt applies it.
int rudp_nodelay(rudp_block* b, int nodelay, int interval, int resend, int nc) {
  if (b == nullptr) return -1;
  if (nodelay >= 0) {
    b->nodelay = static_cast<uint32_t>(nodelay);
    b->min_rto = nodelay ? RUDP_RTO_NDL : RUDP_RTO_MIN;
  }
  if (interval >= 0) rudp_interval(b, interval);
  if (resend >= 0) b->fast_resend = static_cast<uint32_t>(resend);
  if (nc >= 0) b->no_cwnd = static_cast<uint32_t>(nc);
  return 0;
}

int rudp_wndsize(rudp_block* b, int sndwnd, int rcvwnd) {
  if (b == nullptr) return -1;
  // Zero or a negative size keeps the present window.
  if (sndwnd > 0) b->snd_wnd = static_cast<uint32_t>(sndwnd);
  if (rcvwnd > 0) b->rcv_wnd = static_cast<uint32_t>(rcvwnd);
  return 0;
}

// Counts segments, not messages or bytes, both unsent and sent but unacknowledged.
int rudp_waitsnd(const rudp_block* b) {
  return b == nullptr ? 0 : static_cast<int>(b->snd_buf.count + b->snd_queue.count);
}

// Reads the first four bytes without a length check; the caller must ensure they exist. Lets a
// datagram be matched to its block before rudp_input is called.
uint32_t rudp_getconv(const void* data) { return Get32(static_cast<const char*>(data)); }

}  // extern "C"
