/* What the C programs that load the MQ library with dlopen share: a
 * failed expectation is reported with its reasons and counted. */
#ifndef QMLITE_TESTS_DLOPEN_UTIL_H
#define QMLITE_TESTS_DLOPEN_UTIL_H

#include <stdio.h>

#include "mqi/mqi.h"

static int failures;

static void expect(int ok, const char* what, MQLONG cc, MQLONG rc) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s (CompCode %d, Reason %d)\n", what, (int)cc, (int)rc);
    ++failures;
  }
}

#endif
