/* A plain loop of MQI calls: the rate a program can reach against the
 * queue manager it is linked with, with nothing else in the loop.
 *
 *   qmlite_mqi_loop -q QUEUE [-m QMGR] [-n COUNT] [-s SIZE] [-t BATCH]
 *                   [-o put|get|browse] [-P 0|1]
 *
 * put: COUNT messages of SIZE bytes (persistent unless -P 0); get:
 * destructive gets of up to COUNT messages; browse: browse-next through
 * them.  BATCH > 0 puts or gets under syncpoint with MQCMIT every BATCH
 * messages; 0 works outside syncpoint.  Prints one line:
 *   op=put count=N size=S batch=B seconds=T rate=R
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "mqi/mqi.h"

struct options {
  const char *queue, *qmgr, *op;
  long count, size, batch, persistent;
};

static int parse(int argc, char** argv, struct options* o) {
  int c;
  while ((c = getopt(argc, argv, "q:m:n:s:t:o:P:")) != -1) {
    switch (c) {
    case 'q':
      o->queue = optarg;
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
    default:
      return 0;
    }
  }
  return o->queue != NULL &&
         (strcmp(o->op, "put") == 0 || strcmp(o->op, "get") == 0 || strcmp(o->op, "browse") == 0);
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

/* Runs the loop; returns the number of messages handled, or -1. */
static long loop(MQHCONN h, MQHOBJ obj, const struct options* o, char* buf) {
  MQLONG cc, rc, len;
  const int put = strcmp(o->op, "put") == 0, browse = strcmp(o->op, "browse") == 0;
  long n;
  for (n = 0; n < o->count; ++n) {
    MQMD md = MQMD_DEFAULT;
    if (put) {
      MQPMO pmo = MQPMO_DEFAULT;
      pmo.Options = o->batch > 0 ? MQPMO_SYNCPOINT : MQPMO_NO_SYNCPOINT;
      md.Persistence = o->persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
      memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
      MQPUT(h, obj, &md, &pmo, (MQLONG)o->size, buf, &cc, &rc);
      if (cc == MQCC_FAILED) return fail("MQPUT", rc), -1;
    } else {
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Options =
          browse ? MQGMO_BROWSE_NEXT : (o->batch > 0 ? MQGMO_SYNCPOINT : MQGMO_NO_SYNCPOINT);
      gmo.Options |= MQGMO_ACCEPT_TRUNCATED_MSG;
      MQGET(h, obj, &md, &gmo, (MQLONG)o->size, buf, &len, &cc, &rc);
      if (rc == MQRC_NO_MSG_AVAILABLE) break;
      if (cc == MQCC_FAILED) return fail("MQGET", rc), -1;
    }
    if (o->batch > 0 && !browse && (n + 1) % o->batch == 0) {
      MQCMIT(h, &cc, &rc);
      if (cc == MQCC_FAILED) return fail("MQCMIT", rc), -1;
    }
  }
  if (o->batch > 0 && !browse) MQCMIT(h, &cc, &rc);
  return n;
}

int main(int argc, char** argv) {
  struct options o = {NULL, "", "put", 10000, 1024, 200, 1};
  MQCHAR48 name;
  MQHCONN h;
  MQHOBJ obj;
  MQOD od = MQOD_DEFAULT;
  MQLONG cc, rc;
  char* buf;
  double t0, t1;
  long n;
  if (!parse(argc, argv, &o)) {
    fprintf(stderr,
            "usage: %s -q QUEUE [-m QMGR] [-n COUNT] [-s SIZE] [-t BATCH] "
            "[-o put|get|browse] [-P 0|1]\n",
            argv[0]);
    return 2;
  }
  pad(name, sizeof name, o.qmgr);
  MQCONN(name, &h, &cc, &rc);
  if (cc == MQCC_FAILED) return fail("MQCONN", rc);
  pad(od.ObjectName, sizeof od.ObjectName, o.queue);
  MQOPEN(h, &od,
         strcmp(o.op, "put") == 0   ? MQOO_OUTPUT
         : strcmp(o.op, "get") == 0 ? MQOO_INPUT_AS_Q_DEF
                                    : MQOO_BROWSE,
         &obj, &cc, &rc);
  if (cc == MQCC_FAILED) return fail("MQOPEN", rc);
  buf = malloc((size_t)o.size + 1);
  memset(buf, 'x', (size_t)o.size + 1);
  t0 = now();
  n = loop(h, obj, &o, buf);
  t1 = now();
  MQCLOSE(h, &obj, MQCO_NONE, &cc, &rc);
  MQDISC(&h, &cc, &rc);
  free(buf);
  if (n < 0) return 1;
  printf("op=%s count=%ld size=%ld batch=%ld seconds=%.3f rate=%.0f\n", o.op, n, o.size, o.batch,
         t1 - t0, (double)n / (t1 - t0));
  return 0;
}
