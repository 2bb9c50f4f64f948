/* The MQI verbs, with C linkage.
 *
 * Each verb is declared through its function type MQ_<verb>_CALL, so the
 * prototype and the pointer type PMQ_<verb>_CALL that a dlsym table uses
 * cannot drift apart.  Declaring a function creates no link dependency:
 * trove resolves the verbs at run time, qmlite defines them.
 *
 * Every verb returns its results through the last two parameters:
 * pCompCode (MQCC_*) and pReason (MQRC_*).  Structure parameters are
 * untyped pointers, as in IBM's ABI; the comment names the structure.
 */
#ifndef MQI_VERBS_H
#define MQI_VERBS_H

#include "mqi/structs.h"
#include "mqi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* This names a function type, not a pointer. It can declare a verb, as MQBACK is declared near the
   end, but a variable that holds a verb's address needs the matching PMQ_ type. */
typedef void MQ_BACK_CALL(MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_BEGIN_CALL(MQHCONN Hconn, PMQVOID pBeginOptions /* MQBO */, PMQLONG pCompCode,
                           PMQLONG pReason);

typedef void MQ_BUFMH_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pBufMsgHOpts /* MQBMHO */,
                           PMQVOID pMsgDesc /* MQMD */, MQLONG BufferLength, PMQVOID pBuffer,
                           PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CB_CALL(MQHCONN Hconn, MQLONG Operation, PMQVOID pCallbackDesc /* MQCBD */,
                        MQHOBJ Hobj, PMQVOID pMsgDesc /* MQMD */, PMQVOID pGetMsgOpts /* MQGMO */,
                        PMQLONG pCompCode, PMQLONG pReason);

/* The handle goes by address because a successful close overwrites it with MQHO_UNUSABLE_HOBJ.
   Other copies of the handle keep the stale value. */
typedef void MQ_CLOSE_CALL(MQHCONN Hconn, PMQHOBJ pHobj, MQLONG Options, PMQLONG pCompCode,
                           PMQLONG pReason);

/* There is no unit-of-work argument: the scope is the connection, so a commit covers the syncpoint
   gets and puts made on Hconn, whichever queues they touched. MQBACK has the same parameter types,
   so the compiler cannot notice if the two are exchanged in a table. */
typedef void MQ_CMIT_CALL(MQHCONN Hconn, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CONN_CALL(PMQCHAR pQMgrName /* MQCHAR48 */, PMQHCONN pHconn, PMQLONG pCompCode,
                          PMQLONG pReason);

typedef void MQ_CONNX_CALL(PMQCHAR pQMgrName /* MQCHAR48 */, PMQCNO pConnectOpts, PMQHCONN pHconn,
                           PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CRTMH_CALL(MQHCONN Hconn, PMQVOID pCrtMsgHOpts /* MQCMHO */, PMQHMSG pHmsg,
                           PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_CTL_CALL(MQHCONN Hconn, MQLONG Operation, PMQVOID pControlOpts /* MQCTLO */,
                         PMQLONG pCompCode, PMQLONG pReason);

/* Takes the address of the connection handle, since the verb resets it; MQCMIT and MQBACK take the
   handle by value. */
typedef void MQ_DISC_CALL(PMQHCONN pHconn, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_DLTMH_CALL(MQHCONN Hconn, PMQHMSG pHmsg, PMQVOID pDltMsgHOpts /* MQDMHO */,
                           PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_DLTMP_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pDltPropOpts /* MQDMPO */,
                           PMQVOID pName /* MQCHARV */, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_GET_CALL(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID pMsgDesc /* MQMD */,
                         PMQVOID pGetMsgOpts /* MQGMO */, MQLONG BufferLength, PMQVOID pBuffer,
                         PMQLONG pDataLength, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_INQ_CALL(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors,
                         MQLONG IntAttrCount, PMQLONG pIntAttrs, MQLONG CharAttrLength,
                         PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_INQMP_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pInqPropOpts /* MQIMPO */,
                           PMQVOID pName /* MQCHARV */, PMQVOID pPropDesc /* MQPD */, PMQLONG pType,
                           MQLONG ValueLength, PMQVOID pValue, PMQLONG pDataLength,
                           PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_MHBUF_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pMsgHBufOpts /* MQMHBO */,
                           PMQVOID pName /* MQCHARV */, PMQVOID pMsgDesc /* MQMD */,
                           MQLONG BufferLength, PMQVOID pBuffer, PMQLONG pDataLength,
                           PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_OPEN_CALL(MQHCONN Hconn, PMQVOID pObjDesc /* MQOD */, MQLONG Options, PMQHOBJ pHobj,
                          PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_PUT_CALL(MQHCONN Hconn, MQHOBJ Hobj, PMQVOID pMsgDesc /* MQMD */,
                         PMQVOID pPutMsgOpts /* MQPMO */, MQLONG BufferLength, PMQVOID pBuffer,
                         PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_PUT1_CALL(MQHCONN Hconn, PMQVOID pObjDesc /* MQOD */, PMQVOID pMsgDesc /* MQMD */,
                          PMQVOID pPutMsgOpts /* MQPMO */, MQLONG BufferLength, PMQVOID pBuffer,
                          PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_SET_CALL(MQHCONN Hconn, MQHOBJ Hobj, MQLONG SelectorCount, PMQLONG pSelectors,
                         MQLONG IntAttrCount, PMQLONG pIntAttrs, MQLONG CharAttrLength,
                         PMQCHAR pCharAttrs, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_SETMP_CALL(MQHCONN Hconn, MQHMSG Hmsg, PMQVOID pSetPropOpts /* MQSMPO */,
                           PMQVOID pName /* MQCHARV */, PMQVOID pPropDesc /* MQPD */, MQLONG Type,
                           MQLONG ValueLength, PMQVOID pValue, PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_STAT_CALL(MQHCONN Hconn, MQLONG Type, PMQVOID pStatus /* MQSTS */,
                          PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_SUB_CALL(MQHCONN Hconn, PMQVOID pSubDesc /* MQSD */, PMQHOBJ pHobj, PMQHOBJ pHsub,
                         PMQLONG pCompCode, PMQLONG pReason);

typedef void MQ_SUBRQ_CALL(MQHCONN Hconn, MQHOBJ Hsub, MQLONG Action,
                           PMQVOID pSubRqOpts /* MQSRO */, PMQLONG pCompCode, PMQLONG pReason);

/* Converts a string between character sets (a data-conversion exit's
 * call).  Options are MQDCC_* values. */
typedef void MQ_XCNVC_CALL(MQHCONN Hconn, MQLONG Options, MQLONG SourceCCSID, MQLONG SourceLength,
                           PMQCHAR pSourceBuffer, MQLONG TargetCCSID, MQLONG TargetLength,
                           PMQCHAR pTargetBuffer, PMQLONG pDataLength, PMQLONG pCompCode,
                           PMQLONG pReason);

/* The application's message consumer or event handler, registered with
   MQCB through MQCBD.CallbackFunction.  Codes arrive in pContext. */
typedef void MQCB_FUNCTION(MQHCONN Hconn, PMQVOID pMsgDesc /* MQMD */,
                           PMQVOID pGetMsgOpts /* MQGMO */, PMQVOID pBuffer, PMQCBC pContext);
typedef MQCB_FUNCTION *PMQCB_FUNCTION;

typedef MQ_BACK_CALL *PMQ_BACK_CALL;
typedef MQ_BEGIN_CALL *PMQ_BEGIN_CALL;
typedef MQ_BUFMH_CALL *PMQ_BUFMH_CALL;
typedef MQ_CB_CALL *PMQ_CB_CALL;
typedef MQ_CLOSE_CALL *PMQ_CLOSE_CALL;
typedef MQ_CMIT_CALL *PMQ_CMIT_CALL;
typedef MQ_CONN_CALL *PMQ_CONN_CALL;
typedef MQ_CONNX_CALL *PMQ_CONNX_CALL;
typedef MQ_CRTMH_CALL *PMQ_CRTMH_CALL;
typedef MQ_CTL_CALL *PMQ_CTL_CALL;
typedef MQ_DISC_CALL *PMQ_DISC_CALL;
typedef MQ_DLTMH_CALL *PMQ_DLTMH_CALL;
typedef MQ_DLTMP_CALL *PMQ_DLTMP_CALL;
typedef MQ_GET_CALL *PMQ_GET_CALL;
typedef MQ_INQ_CALL *PMQ_INQ_CALL;
typedef MQ_INQMP_CALL *PMQ_INQMP_CALL;
typedef MQ_MHBUF_CALL *PMQ_MHBUF_CALL;
typedef MQ_OPEN_CALL *PMQ_OPEN_CALL;
typedef MQ_PUT_CALL *PMQ_PUT_CALL;
typedef MQ_PUT1_CALL *PMQ_PUT1_CALL;
typedef MQ_SET_CALL *PMQ_SET_CALL;
typedef MQ_SETMP_CALL *PMQ_SETMP_CALL;
typedef MQ_STAT_CALL *PMQ_STAT_CALL;
typedef MQ_SUB_CALL *PMQ_SUB_CALL;
typedef MQ_SUBRQ_CALL *PMQ_SUBRQ_CALL;
typedef MQ_XCNVC_CALL *PMQ_XCNVC_CALL;

MQ_BACK_CALL MQBACK;
MQ_BEGIN_CALL MQBEGIN;
MQ_BUFMH_CALL MQBUFMH;
MQ_CB_CALL MQCB;
MQ_CLOSE_CALL MQCLOSE;
MQ_CMIT_CALL MQCMIT;
MQ_CONN_CALL MQCONN;
MQ_CONNX_CALL MQCONNX;
MQ_CRTMH_CALL MQCRTMH;
MQ_CTL_CALL MQCTL;
MQ_DISC_CALL MQDISC;
MQ_DLTMH_CALL MQDLTMH;
MQ_DLTMP_CALL MQDLTMP;
MQ_GET_CALL MQGET;
MQ_INQ_CALL MQINQ;
MQ_INQMP_CALL MQINQMP;
MQ_MHBUF_CALL MQMHBUF;
MQ_OPEN_CALL MQOPEN;
MQ_PUT_CALL MQPUT;
MQ_PUT1_CALL MQPUT1;
MQ_SET_CALL MQSET;
MQ_SETMP_CALL MQSETMP;
MQ_STAT_CALL MQSTAT;
MQ_SUB_CALL MQSUB;
MQ_SUBRQ_CALL MQSUBRQ;
MQ_XCNVC_CALL MQXCNVC;

/* MQXCNVC options: the character-set options, and the byte order of
 * multi-byte characters of the source and of the target. */
#define MQDCC_NONE 0
#define MQDCC_DEFAULT_CONVERSION 1
#define MQDCC_FILL_TARGET_BUFFER 2
#define MQDCC_INT_DEFAULT_CONVERSION 4
#define MQDCC_SOURCE_ENC_MASK 0x000000F0
#define MQDCC_SOURCE_ENC_UNDEFINED 0
#define MQDCC_SOURCE_ENC_NORMAL 0x00000010
#define MQDCC_SOURCE_ENC_REVERSED 0x00000020
#define MQDCC_SOURCE_ENC_NATIVE MQDCC_SOURCE_ENC_REVERSED
#define MQDCC_TARGET_ENC_MASK 0x00000F00
#define MQDCC_TARGET_ENC_UNDEFINED 0
#define MQDCC_TARGET_ENC_NORMAL 0x00000100
#define MQDCC_TARGET_ENC_REVERSED 0x00000200
#define MQDCC_TARGET_ENC_NATIVE MQDCC_TARGET_ENC_REVERSED

#ifdef __cplusplus
}
#endif

#endif /* MQI_VERBS_H */
