/* Loads the MQ library by path, knowing only the MQI header, and consumes
 * through MQCB and MQCTL as a C program does: two messages reach a C
 * consumer on the caller's thread (MQOP_START_WAIT), the empty queue is
 * reported with 2033, the consumer deregisters itself and MQCTL ends with
 * 2446 (MQRC_NO_CALLBACKS_ACTIVE).
 *   dlopen_consume LIBRARY QMGR QUEUE   exit 0 when every step holds */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "dlopen_util.h"
#include "mqi/mqi.h"

/* Held at file level, unlike the other verbs, because the consumer calls it as well as main. */
static PMQ_CB_CALL cb;
/* Static storage starts zeroed, so the first strncat finds an empty string. The two texts need 7
   of the 64 bytes, terminator included. */
static char seen[64];
static int messages, empties;

static void consumer(MQHCONN h, PMQVOID md, PMQVOID gmo, PMQVOID buffer, PMQCBC context) {
  MQCBD cbd = MQCBD_DEFAULT;
  MQLONG cc, rc;
  (void)md;
  (void)gmo;
  if (context->CallType == MQCBCT_MSG_REMOVED) {
    ++messages;
    /* The message buffer has no terminator, so DataLength limits what is appended. */
    strncat(seen, (const char*)buffer, (size_t)context->DataLength);
  } else if (context->CallType == MQCBCT_EVENT_CALL && context->Reason == MQRC_NO_MSG_AVAILABLE) {
    ++empties;
    /* Removing the only consumer from inside its own call leaves nothing to run, and that is what
       makes the waiting MQCTL return. */
    cb(h, MQOP_DEREGISTER, &cbd, context->Hobj, NULL, NULL, &cc, &rc);
    expect(cc == MQCC_OK, "MQCB(DEREGISTER) in the consumer", cc, rc);
  }
}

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
  MQCBD cbd = MQCBD_DEFAULT;
  MQCTLO ctlo = MQCTLO_DEFAULT;
  MQLONG cc, rc;
  char one[] = "one", two[] = "two";
  /* A wrong argument count and a library that does not load both exit with 2. The count is tested
     first, so argv[1] is not used unless it exists. */
  if (argc != 4 || (lib = dlopen(argv[1], RTLD_NOW)) == NULL) return 2;
  BIND(PMQ_CONN_CALL, MQCONN);
  BIND(PMQ_OPEN_CALL, MQOPEN);
  BIND(PMQ_PUT_CALL, MQPUT);
  BIND(PMQ_CTL_CALL, MQCTL);
  BIND(PMQ_DISC_CALL, MQDISC);
  cb = (PMQ_CB_CALL)dlsym(lib, "MQCB");
  if (!MQCONN || !MQOPEN || !MQPUT || !MQCTL || !MQDISC || !cb) {
    fprintf(stderr, "FAILED: a verb is missing\n");
    return 1;
  }
  memset(qm, ' ', sizeof qm);
  memcpy(qm, argv[2], strlen(argv[2]));
  MQCONN(qm, &h, &cc, &rc);
  expect(cc == MQCC_OK, "MQCONN", cc, rc);
  memset(od.ObjectName, ' ', sizeof od.ObjectName);
  memcpy(od.ObjectName, argv[3], strlen(argv[3]));
  MQOPEN(h, &od, MQOO_INPUT_SHARED | MQOO_OUTPUT, &obj, &cc, &rc);
  expect(cc == MQCC_OK, "MQOPEN", cc, rc);
  pmo.Options = MQPMO_NO_SYNCPOINT;
  MQPUT(h, obj, &md, &pmo, 3, one, &cc, &rc);
  /* The first put wrote a generated message identifier into the descriptor. The reset lets the
     second message get its own. */
  md = (MQMD)MQMD_DEFAULT;
  MQPUT(h, obj, &md, &pmo, 3, two, &cc, &rc);
  expect(cc == MQCC_OK, "MQPUT", cc, rc);

  cbd.CallbackFunction = (MQPTR)consumer;
  /* MQGMO_WAIT is what has the empty queue reported to the consumer as an event, which it needs in
     order to deregister. */
  gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_WAIT;
  md = (MQMD)MQMD_DEFAULT;
  cb(h, MQOP_REGISTER, &cbd, obj, &md, &gmo, &cc, &rc);
  expect(cc == MQCC_OK, "MQCB(REGISTER)", cc, rc);
  MQCTL(h, MQOP_START_WAIT, &ctlo, &cc, &rc);
  /* Failure is the expected ending here: the call gives up once no callback is left. */
  expect(cc == MQCC_FAILED && rc == MQRC_NO_CALLBACKS_ACTIVE, "MQCTL(START_WAIT) ends with 2446",
         cc, rc);
  expect(messages == 2 && strcmp(seen, "onetwo") == 0 && empties == 1,
         "two messages, then one 2033 event", 0, 0);
  MQDISC(&h, &cc, &rc);
  expect(cc == MQCC_OK, "MQDISC", cc, rc);
  printf("%s\n", failures ? "consume check failed" : "consume check passed");
  return failures ? 1 : 0;
}
