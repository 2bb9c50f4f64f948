/* Elementary MQI data types for 64-bit Linux (LP64, x86-64).
 *
 * These must match IBM MQ's ABI exactly: the same program runs against the
 * real MQ libraries and against qmlite.  Usable from C11 and C++20.
 */
#ifndef MQI_TYPES_H
#define MQI_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MQI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define MQI_ALIGNOF(type) alignof(type)
#else
#define MQI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define MQI_ALIGNOF(type) _Alignof(type)
#endif

/* Rounds n up to a multiple of the power of two a (structure lengths). */
#define MQI_ROUND_UP(n, a) (((n) + (a)-1) / (a) * (a))

typedef int32_t MQLONG;
typedef uint32_t MQULONG;
typedef int8_t MQINT8;
typedef int16_t MQINT16;
typedef int32_t MQINT32;
typedef int64_t MQINT64; /* long on LP64 */
typedef uint64_t MQUINT64;
/* Message property values (MQTYPE_*). */
typedef float MQFLOAT32;
typedef double MQFLOAT64;

typedef char MQCHAR;
typedef unsigned char MQBYTE;
typedef void *MQPTR;
typedef void *PMQVOID;

/* Handles: connection and object handles are 32-bit, message handles 64-bit. */
typedef MQLONG MQHCONN;
typedef MQLONG MQHOBJ;
typedef MQINT64 MQHMSG;

/* Fixed-length character fields: names are blank- or NUL-padded, never
   NUL-terminated when full. */
typedef MQCHAR MQCHAR4[4];
typedef MQCHAR MQCHAR8[8];
typedef MQCHAR MQCHAR12[12];
typedef MQCHAR MQCHAR28[28];
typedef MQCHAR MQCHAR32[32];
typedef MQCHAR MQCHAR48[48];
typedef MQCHAR MQCHAR64[64];
typedef MQCHAR MQCHAR128[128];
typedef MQCHAR MQCHAR256[256];
typedef MQCHAR MQCHAR264[264];

typedef MQBYTE MQBYTE4[4];
typedef MQBYTE MQBYTE8[8];
typedef MQBYTE MQBYTE16[16];
typedef MQBYTE MQBYTE24[24];
typedef MQBYTE MQBYTE32[32];
typedef MQBYTE MQBYTE40[40];
typedef MQBYTE MQBYTE128[128];

typedef MQLONG *PMQLONG;
typedef MQULONG *PMQULONG;
typedef MQINT64 *PMQINT64;
typedef MQCHAR *PMQCHAR;
typedef MQBYTE *PMQBYTE;
typedef MQPTR *PMQPTR;
typedef MQHCONN *PMQHCONN;
typedef MQHOBJ *PMQHOBJ;
typedef MQHMSG *PMQHMSG;

MQI_STATIC_ASSERT(sizeof(MQLONG) == 4, "MQLONG is 32-bit");
MQI_STATIC_ASSERT(sizeof(MQINT64) == 8, "MQINT64 is 64-bit");
MQI_STATIC_ASSERT(sizeof(MQPTR) == 8, "64-bit pointers (LP64) are assumed");
MQI_STATIC_ASSERT(MQI_ALIGNOF(MQINT64) == 8, "MQINT64 is 8-aligned");

#endif /* MQI_TYPES_H */
