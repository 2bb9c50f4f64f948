/* Loads the MQ library by path with dlopen, knowing only the MQI header,
 * and sends a property through message handles: MQCRTMH, MQSETMP, a put
 * with NewMsgHandle, a get into another handle, MQINQMP, MQDLTMH.
 *   dlopen_props LIBRARY QMGR QUEUE [put|get]
 * exits 0 when every step holds; `put` and `get` do one half each, so the
 * message may travel in between (an unload and load by trove). */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "dlopen_util.h"
#include "mqi/mqi.h"

/* Sets a 64-bit property on one message handle, sends it with a short text, and reads it back from
   a second handle that the get filled. Both halves share the connection, the setup of handles and
   property, and the cleanup at done; only the put and the get with its inquiries are conditional.
   BIND declares a local pointer and returns 1 from main at the first missing verb, so the verbs
   are resolved before anything is connected. It expands to several statements and cannot be the
   body of an unbraced if. */
#define BIND(type, name)                                                                           \
  type name = (type)dlsym(lib, #name);                                                             \
  if (name == NULL) {                                                                              \
    fprintf(stderr, "FAILED: %s does not export %s\n", argv[1], #name);                            \
    return 1;                                                                                      \
  }

int main(int argc, char** argv) {
  void* lib;
  MQCHAR48 qm;
  MQHCONN h;
  MQHOBJ obj;
  MQHMSG in = MQHM_NONE, out = MQHM_NONE;
  MQOD od = MQOD_DEFAULT;
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  MQCMHO cmho = MQCMHO_DEFAULT;
  MQDMHO dmho = MQDMHO_DEFAULT;
  MQSMPO smpo = MQSMPO_DEFAULT;
  MQIMPO impo = MQIMPO_DEFAULT;
  MQPD pd = MQPD_DEFAULT;
  MQCHARV name = MQCHARV_DEFAULT;
  MQLONG cc, rc, len, type = MQTYPE_AS_SET;
  /* Needs more than 32 bits, so a value cut to an MQLONG on the way would not compare equal. */
  MQINT64 value = 1234567890123LL, got = 0;
  char buf[64], returned[32];
  const char text[] = "props";
  /* Four arguments set both flags; a fifth of "put" or "get" sets one; any other fifth, or another
     count, sets neither and exits with 2. */
  const int put = argc == 4 || (argc == 5 && strcmp(argv[4], "put") == 0);
  const int get = argc == 4 || (argc == 5 && strcmp(argv[4], "get") == 0);
  if (!put && !get) return 2;
  lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  BIND(PMQ_CONN_CALL, MQCONN);
  BIND(PMQ_OPEN_CALL, MQOPEN);
  BIND(PMQ_PUT_CALL, MQPUT);
  BIND(PMQ_GET_CALL, MQGET);
  BIND(PMQ_CLOSE_CALL, MQCLOSE);
  BIND(PMQ_DISC_CALL, MQDISC);
  BIND(PMQ_CRTMH_CALL, MQCRTMH);
  BIND(PMQ_DLTMH_CALL, MQDLTMH);
  BIND(PMQ_SETMP_CALL, MQSETMP);
  BIND(PMQ_INQMP_CALL, MQINQMP);
  /* This verb and the next two are only resolved, not called: the check is that the library
     exports them. */
  BIND(PMQ_DLTMP_CALL, MQDLTMP);
  BIND(PMQ_BUFMH_CALL, MQBUFMH);
  BIND(PMQ_MHBUF_CALL, MQMHBUF);
  memset(qm, ' ', sizeof qm);
  memcpy(qm, argv[2], strlen(argv[2]));
  MQCONN(qm, &h, &cc, &rc);
  expect(rc == MQRC_NONE, "MQCONN", cc, rc);
  memset(od.ObjectName, ' ', sizeof od.ObjectName);
  memcpy(od.ObjectName, argv[3], strlen(argv[3]));
  MQOPEN(h, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &obj, &cc, &rc);
  expect(rc == MQRC_NONE, "MQOPEN", cc, rc);
  MQCRTMH(h, &cmho, &in, &cc, &rc);
  expect(rc == MQRC_NONE, "MQCRTMH", cc, rc);
  MQCRTMH(h, &cmho, &out, &cc, &rc);
  /* The handles must differ, or the inquiry on out could find the property set locally on in. */
  expect(rc == MQRC_NONE && out != in, "MQCRTMH (second)", cc, rc);
  name.VSPtr = "count";
  name.VSLength = MQVS_NULL_TERMINATED;
  MQSETMP(h, in, &smpo, &name, &pd, MQTYPE_INT64, sizeof value, &value, &cc, &rc);
  expect(rc == MQRC_NONE, "MQSETMP", cc, rc);
  /* NewMsgHandle exists only from version 3 of MQPMO, as MsgHandle does from version 4 of MQGMO
     below. */
  pmo.Version = MQPMO_VERSION_3;
  pmo.Options = MQPMO_NO_SYNCPOINT;
  pmo.NewMsgHandle = in;
  memcpy(md.Format, MQFMT_STRING, sizeof md.Format);
  if (put) {
    MQPUT(h, obj, &md, &pmo, (MQLONG)strlen(text), (PMQVOID)text, &cc, &rc);
    expect(rc == MQRC_NONE, "MQPUT", cc, rc);
  }
  if (!get) goto done;
  gmo.Version = MQGMO_VERSION_4;
  gmo.Options = MQGMO_NO_SYNCPOINT | MQGMO_PROPERTIES_IN_HANDLE;
  gmo.MsgHandle = out;
  /* After a put in the same run, md holds that message's id and the get selects it; in a get-only
     run the default ids match any message. */
  MQGET(h, obj, &md, &gmo, sizeof buf, buf, &len, &cc, &rc);
  /* A property delivered as a header in the data would change the length, 5 for "props", or the
     format. */
  expect(rc == MQRC_NONE && len == (MQLONG)strlen(text) && memcmp(buf, text, (size_t)len) == 0 &&
             memcmp(md.Format, MQFMT_STRING, 8) == 0,
         "MQGET data and format without the property", cc, rc);
  impo.ReturnedName.VSPtr = returned;
  impo.ReturnedName.VSBufSize = sizeof returned;
  /* The wildcard matches any name, so the name must come back through ReturnedName; it is compared
     by length, 5 for "count". */
  name.VSPtr = "%";
  MQINQMP(h, out, &impo, &name, &pd, &type, sizeof got, &got, &len, &cc, &rc);
  expect(rc == MQRC_NONE && type == MQTYPE_INT64 && got == value && len == 8 &&
             impo.ReturnedName.VSLength == 5 && memcmp(returned, "count", 5) == 0,
         "MQINQMP", cc, rc);
  /* Continues from the property just returned; as one was set, nothing may follow. */
  impo.Options = MQIMPO_INQ_NEXT;
  MQINQMP(h, out, &impo, &name, &pd, &type, sizeof got, &got, &len, &cc, &rc);
  expect(rc == MQRC_PROPERTY_NOT_AVAILABLE, "MQINQMP after the last", cc, rc);
done:
  /* A successful delete also overwrites the caller's handle with the unusable value. */
  MQDLTMH(h, &in, &dmho, &cc, &rc);
  expect(rc == MQRC_NONE && in == MQHM_UNUSABLE_HMSG, "MQDLTMH", cc, rc);
  MQDLTMH(h, &out, &dmho, &cc, &rc);
  expect(rc == MQRC_NONE, "MQDLTMH (second)", cc, rc);
  MQCLOSE(h, &obj, MQCO_NONE, &cc, &rc);
  MQDISC(&h, &cc, &rc);
  expect(rc == MQRC_NONE, "MQDISC", cc, rc);
  if (failures == 0) printf("%s: properties through message handles hold\n", argv[1]);
  return failures == 0 ? 0 : 1;
}
