/* Loads the MQ library by path with dlopen, knowing only the MQI header,
 * and checks a unit of work end to end: put, browse, get under syncpoint,
 * back out, get again and see BackoutCount 1.
 *   dlopen_check LIBRARY QMGR QUEUE      exit 0 when every step holds
 *   dlopen_check -without VERB LIBRARY   exit 0 when the library lacks VERB
 *                                        but has MQCONN
 *   dlopen_check -with LIBRARY VERB...   exit 0 when it exports every VERB */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "dlopen_util.h"
#include "mqi/mqi.h"

/* Walks one message through a unit of work, calling the library only through pointers that dlsym
   returned. The verbs share one connection handle, one object handle and the descriptor md, so a
   step relies on the state left by those before it. A failed expectation is counted and the run
   goes on; the count decides the exit status at the end. The two option modes only look up symbols
   and return before a connection is made. */
static const MQMD default_md = MQMD_DEFAULT;

/* Names the local pointer after the verb, so later calls read like direct ones; lib must be in
   scope. */
#define BIND(type, name) type name = (type)dlsym(lib, #name)

int main(int argc, char** argv) {
  void* lib;
  MQCHAR48 qm;
  MQHCONN h;
  MQHOBJ obj;
  MQOD od = MQOD_DEFAULT;
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  MQLONG cc, rc, len;
  char buf[64];
  const char text[] = "dlopen check";
  /* Tested before the normal mode, which also has four arguments. */
  if (argc == 4 && strcmp(argv[1], "-without") == 0) {
    lib = dlopen(argv[3], RTLD_NOW);
    /* MQCONN must be found too, so an unrelated library does not pass merely because it lacks the
       verb. */
    if (lib == NULL || dlsym(lib, "MQCONN") == NULL || dlsym(lib, argv[2]) != NULL) {
      fprintf(stderr, "FAILED: %s should load, export MQCONN and lack %s\n", argv[3], argv[2]);
      return 1;
    }
    printf("%s lacks %s\n", argv[3], argv[2]);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "-with") == 0) {
    lib = dlopen(argv[2], RTLD_NOW);
    if (lib == NULL) {
      fprintf(stderr, "FAILED: dlopen: %s\n", dlerror());
      return 1;
    }
    /* Goes on after a miss, so one run reports each absent verb. */
    for (int i = 3; i < argc; ++i)
      if (dlsym(lib, argv[i]) == NULL) {
        fprintf(stderr, "FAILED: %s does not export %s\n", argv[2], argv[i]);
        ++failures;
      }
    if (failures == 0) printf("%s exports %d verbs\n", argv[2], argc - 3);
    return failures != 0;
  }
  if (argc != 4) return 2;
  lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  BIND(PMQ_CONN_CALL, MQCONN);
  BIND(PMQ_OPEN_CALL, MQOPEN);
  BIND(PMQ_PUT_CALL, MQPUT);
  BIND(PMQ_GET_CALL, MQGET);
  BIND(PMQ_BACK_CALL, MQBACK);
  BIND(PMQ_CMIT_CALL, MQCMIT);
  BIND(PMQ_CLOSE_CALL, MQCLOSE);
  BIND(PMQ_DISC_CALL, MQDISC);
  if (!MQCONN || !MQOPEN || !MQPUT || !MQGET || !MQBACK || !MQCMIT || !MQCLOSE || !MQDISC) {
    fprintf(stderr, "a verb is missing\n");
    return 1;
  }
  /* Blank-padded without a terminating zero: QM1 becomes three characters and 45 blanks. */
  memset(qm, ' ', sizeof qm);
  memcpy(qm, argv[2], strlen(argv[2]));
  MQCONN(qm, &h, &cc, &rc);
  expect(cc == MQCC_OK, "MQCONN", cc, rc);
  memset(od.ObjectName, ' ', sizeof od.ObjectName);
  memcpy(od.ObjectName, argv[3], strlen(argv[3]));
  MQOPEN(h, &od, MQOO_INPUT_SHARED | MQOO_BROWSE | MQOO_OUTPUT, &obj, &cc, &rc);
  expect(cc == MQCC_OK, "MQOPEN", cc, rc);
  /* Outside syncpoint, so the later MQBACK cannot take the put back. */
  pmo.Options = MQPMO_NO_SYNCPOINT;
  MQPUT(h, obj, &md, &pmo, (MQLONG)strlen(text), (PMQVOID)text, &cc, &rc);
  expect(cc == MQCC_OK, "MQPUT", cc, rc);

  gmo.Options = MQGMO_BROWSE_FIRST;
  /* The put left its message id in md, and MQGET by default selects on that field; the reset lets
     the get accept any message. */
  md = default_md;
  MQGET(h, obj, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  expect(cc == MQCC_OK && len == (MQLONG)strlen(text) && memcmp(buf, text, (size_t)len) == 0,
         "browse first", cc, rc);

  /* gmo keeps this option for the repeated get, so MQCMIT has a removal to commit. */
  gmo.Options = MQGMO_SYNCPOINT;
  md = default_md;
  MQGET(h, obj, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  expect(cc == MQCC_OK && md.BackoutCount == 0, "get under syncpoint", cc, rc);
  MQBACK(h, &cc, &rc);
  expect(cc == MQCC_OK, "MQBACK", cc, rc);

  md = default_md;
  MQGET(h, obj, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  expect(cc == MQCC_OK && md.BackoutCount == 1, "get again: BackoutCount 1", cc, rc);
  MQCMIT(h, &cc, &rc);
  expect(cc == MQCC_OK, "MQCMIT", cc, rc);

  gmo.Options = MQGMO_NO_SYNCPOINT;
  MQGET(h, obj, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  expect(rc == MQRC_NO_MSG_AVAILABLE, "queue empty after commit", cc, rc);
  MQCLOSE(h, &obj, MQCO_NONE, &cc, &rc);
  MQDISC(&h, &cc, &rc);
  expect(cc == MQCC_OK, "MQDISC", cc, rc);
  printf("%s\n", failures ? "dlopen check failed" : "dlopen check passed");
  return failures ? 1 : 0;
}
