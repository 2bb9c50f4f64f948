/* A plain loop of MQI calls: the rate a program can reach against the
 * queue manager it is linked with, with nothing else in the loop.
 *
 *   qmlite_mqi_loop -q QUEUE [-Q TARGET] [-m QMGR] [-n COUNT] [-s SIZE]
 *                   [-t BATCH] [-o put|get|browse|copy|move|match]
 *                   [-P 0|1] [-C] [-F] [-i MSGID] [-c CORRELID] [-d FILE]
 *
 * put: COUNT messages of SIZE bytes (persistent unless -P 0); get:
 * destructive gets of up to COUNT messages; browse: browse-next through
 * them; copy: browse-next QUEUE and put each message to TARGET; move: get
 * from QUEUE and put to TARGET.  BATCH > 0 puts or gets under syncpoint
 * with MQCMIT every BATCH messages (a browse is never under syncpoint);
 * 0 works outside syncpoint.  -C puts with the descriptor as given (set
 * all context), -F asks gets for properties as MQRFH2: the options a
 * transfer program uses when it moves whole messages.  -i and -c give the
 * puts that MsgId and CorrelId (text padded with blanks); match makes COUNT
 * browse-first calls that match them, each finding the message or not
 * (2033), and counts those found.  -d: the puts take their data from FILE,
 * SIZE bytes after SIZE bytes, from its start again when it ends (the file
 * holds whole messages).  Prints one line:
 *   op=put count=N size=S batch=B seconds=T rate=R [found=F]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "mqi/mqi.h"

struct options {
  const char *queue, *target, *qmgr, *op, *msgid, *correlid, *data;
  long count, size, batch, persistent;
  int set_all, force_rfh2;
};

/* Which calls one turn of the loop makes. */
struct turn {
  int get, browse, put;
};

static struct turn turn_of(const char* op) {
  struct turn t = {0, 0, 0};
  t.get = strcmp(op, "get") == 0 || strcmp(op, "move") == 0;
  t.browse = strcmp(op, "browse") == 0 || strcmp(op, "copy") == 0 || strcmp(op, "match") == 0;
  t.put = strcmp(op, "put") == 0 || strcmp(op, "copy") == 0 || strcmp(op, "move") == 0;
  return t;
}

static int parse(int argc, char** argv, struct options* o) {
  int c;
  struct turn t;
  while ((c = getopt(argc, argv, "q:Q:m:n:s:t:o:P:CFi:c:d:")) != -1) {
    switch (c) {
    case 'q':
      o->queue = optarg;
      break;
    case 'Q':
      o->target = optarg;
      break;
    case 'm':
      o->qmgr = optarg;
      break;
    case 'n':
      o->count = atol(optarg);
      break;
    case 's':
      o->size = atol(optarg);
      break;
    case 't':
      o->batch = atol(optarg);
      break;
    case 'o':
      o->op = optarg;
      break;
    case 'P':
      o->persistent = atol(optarg);
      break;
    case 'C':
      o->set_all = 1;
      break;
    case 'F':
      o->force_rfh2 = 1;
      break;
    case 'i':
      o->msgid = optarg;
      break;
    case 'c':
      o->correlid = optarg;
      break;
    case 'd':
      o->data = optarg;
      break;
    default:
      return 0;
    }
  }
  t = turn_of(o->op);
  if (o->queue == NULL || !(t.get || t.browse || t.put)) return 0;
  return (t.put && (t.get || t.browse)) == (o->target != NULL);
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void pad(char* field, size_t len, const char* text) {
  size_t n = strlen(text);
  memset(field, ' ', len);
  memcpy(field, text, n < len ? n : len);
}

static int fail(const char* verb, MQLONG reason) {
  fprintf(stderr, "%s failed: RC(%d)\n", verb, (int)reason);
  return 1;
}

static MQHOBJ open_queue(MQHCONN h, const char* queue, MQLONG options) {
  MQOD od = MQOD_DEFAULT;
  MQHOBJ obj = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  pad(od.ObjectName, sizeof od.ObjectName, queue);
  MQOPEN(h, &od, options, &obj, &cc, &rc);
  if (cc == MQCC_FAILED) fail("MQOPEN", rc);
  return cc == MQCC_FAILED ? MQHO_UNUSABLE_HOBJ : obj;
}

/* The ids of -i and -c in a descriptor. */
static void set_ids(MQMD* md, const struct options* o) {
  if (o->msgid) pad((char*)md->MsgId, sizeof md->MsgId, o->msgid);
  if (o->correlid) pad((char*)md->CorrelId, sizeof md->CorrelId, o->correlid);
}

/* Runs the loop; returns the number of messages handled, or -1; *found
 * counts the matches found. */
static long loop(MQHCONN h, MQHOBJ in, MQHOBJ out, const struct options* o, char* buf, long* found,
                 FILE* data) {
  MQLONG cc, rc, len = (MQLONG)o->size;
  const struct turn t = turn_of(o->op);
  const int sync = o->batch > 0 && (t.get || t.put);
  const int match = strcmp(o->op, "match") == 0;
  long n;
  for (n = 0; n < o->count; ++n) {
    MQMD md = MQMD_DEFAULT;
    if (t.get || t.browse) {
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Options =
          t.browse ? MQGMO_BROWSE_NEXT : (o->batch > 0 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT);
      gmo.Options |= MQGMO_ACCEPT_TRUNCATED_MSG;
      if (o->force_rfh2) gmo.Options |= MQGMO_PROPERTIES_FORCE_MQRFH2;
      if (match) {
        gmo.Version = MQGMO_VERSION_2;
        gmo.Options = MQGMO_BROWSE_FIRST | MQGMO_ACCEPT_TRUNCATED_MSG;
        gmo.MatchOptions =
            (o->msgid ? MQMO_MATCH_MSG_ID : 0) | (o->correlid ? MQMO_MATCH_CORREL_ID : 0);
        set_ids(&md, o);
      }
      MQGET(h, in, &md, &gmo, (MQLONG)o->size, buf, &len, &cc, &rc);
      if (match && rc == MQRC_NO_MSG_AVAILABLE) continue;
      if (rc == MQRC_NO_MSG_AVAILABLE) break;
      if (cc == MQCC_FAILED) return fail("MQGET", rc), -1;
      *found += match;
    }
    if (t.put) {
      MQPMO pmo = MQPMO_DEFAULT;
      pmo.Options = o->batch > 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
      if (o->set_all) pmo.Options |= MQPMO_SET_ALL_CONTEXT;
      if (!t.get && !t.browse) {
        md.Persistence = o->persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
        memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
        set_ids(&md, o);
        if (data && fread(buf, 1, (size_t)o->size, data) != (size_t)o->size) {
          rewind(data);
          if (fread(buf, 1, (size_t)o->size, data) != (size_t)o->size)
            return fprintf(stderr, "-d: the file holds no whole message\n"), -1;
        }
      }
      MQPUT(h, out, &md, &pmo, len < o->size ? len : (MQLONG)o->size, buf, &cc, &rc);
      if (cc == MQCC_FAILED) return fail("MQPUT", rc), -1;
    }
    if (sync && (n + 1) % o->batch == 0) {
      MQCMIT(h, &cc, &rc);
      if (cc == MQCC_FAILED) return fail("MQCMIT", rc), -1;
    }
  }
  if (sync) MQCMIT(h, &cc, &rc);
  return n;
}

int main(int argc, char** argv) {
  struct options o = {NULL, NULL, "", "put", NULL, NULL, NULL, 10000, 1024, 200, 1, 0, 0};
  FILE* data = NULL;
  struct turn t;
  MQCHAR48 name;
  MQHCONN h;
  MQHOBJ in = MQHO_UNUSABLE_HOBJ, out = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  char* buf;
  double t0, t1;
  long n, found = 0;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr,
            "usage: %s -q QUEUE [-Q TARGET] [-m QMGR] [-n COUNT] [-s SIZE] [-t BATCH] "
            "[-o put|get|browse|copy|move|match] [-P 0|1] [-C] [-F] [-i MSGID] [-c CORRELID] "
            "[-d FILE]\n",
            argv[0]);
    return 2;
  }
  t = turn_of(o.op);
  pad(name, sizeof name, o.qmgr);
  MQCONN(name, &h, &cc, &rc);
  if (cc == MQCC_FAILED) return fail("MQCONN", rc);
  if (t.get || t.browse) {
    in = open_queue(h, o.queue, t.get ? MQOO_INPUT_AS_Q_DEF : MQOO_BROWSE);
    if (in == MQHO_UNUSABLE_HOBJ) return 1;
  }
  if (t.put) {
    out = open_queue(h, o.target ? o.target : o.queue,
                     MQOO_OUTPUT | (o.set_all ? MQOO_SET_ALL_CONTEXT : 0));
    if (out == MQHO_UNUSABLE_HOBJ) return 1;
  }
  if (o.data && (data = fopen(o.data, "rb")) == NULL) return perror(o.data), 1;
  buf = malloc((size_t)o.size + 1);
  memset(buf, 'x', (size_t)o.size + 1);
  t0 = now();
  n = loop(h, in, out, &o, buf, &found, data);
  if (data) fclose(data);
  t1 = now();
  if (in != MQHO_UNUSABLE_HOBJ) MQCLOSE(h, &in, MQCO_NONE, &cc, &rc);
  if (out != MQHO_UNUSABLE_HOBJ) MQCLOSE(h, &out, MQCO_NONE, &cc, &rc);
  MQDISC(&h, &cc, &rc);
  free(buf);
  if (n < 0) return 1;
  printf("op=%s count=%ld size=%ld batch=%ld seconds=%.3f rate=%.0f", o.op, n, o.size, o.batch,
         t1 - t0, (double)n / (t1 - t0));
  if (strcmp(o.op, "match") == 0) printf(" found=%ld", found);
  printf("\n");
  return 0;
}
