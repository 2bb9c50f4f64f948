/* Proves that the MQI header is valid C11: the structures default-initialise,
   the constants work in switch/case, and the verb pointer types are usable. */
#include "mqi/mqi.h"

#include <string.h>

int mqi_c_compile_check(PMQ_GET_CALL get, MQLONG reason);

int mqi_c_compile_check(PMQ_GET_CALL get, MQLONG reason) {
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  MQOD od = MQOD_DEFAULT;
  MQCNO cno = MQCNO_DEFAULT;
  MQXQH xqh = MQXQH_DEFAULT;
  MQCFH cfh = MQCFH_DEFAULT;
  MQLONG cc = MQCC_OK;
  MQLONG length = 0;
  char buffer[16];

  if (get != NULL) {
    get(MQHC_DEF_HCONN, MQHO_NONE, &md, &gmo, (MQLONG)sizeof buffer, buffer, &length, &cc, &reason);
  }
  switch (reason) {
  case MQRC_NONE:
    return memcmp(md.Format, MQFMT_NONE, sizeof md.Format) == 0 && od.Version == MQOD_VERSION_1;
  case MQRC_TRUNCATED_MSG_FAILED:
    return xqh.MsgDesc.Version == MQMD_VERSION_1;
  case MQRCCF_CFH_TYPE_ERROR:
    return cfh.Type == MQCFT_COMMAND;
  default:
    return cno.Version + (int)length;
  }
}
