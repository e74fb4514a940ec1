// The library's own translation unit: it includes every component header with
// the public one, so a declaration that drifts from its export fails to build.
#include "vumooqtvideo.h"

#include "msg_queue.h"
#include "twofish.h"
#include "vumo_dbg.h"
#include "vumo_digest.h"
#include "vumo_hash.h"
#include "vumo_os.h"
#include "vumo_seq.h"
#include "vumo_sock.h"
#include "vumo_sockobj.h"
#include "sqlasync.h"
#include "rudp.h"
#include "rudp_session.h"
#include "vumo_oqtconn.h"
#include "vumorudp.h"
