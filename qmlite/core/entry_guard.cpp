/*
 * Rethrows the exception being handled to learn its type; with none in flight, that rethrow calls
 * std::terminate.
 */
#include "qmlite/core/entry_guard.h"

#include <new>

namespace qmlite {

void CaughtInEntry(PMQLONG comp_code, PMQLONG reason) noexcept {
  MQLONG code = MQRC_UNEXPECTED_ERROR;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    code = MQRC_STORAGE_NOT_AVAILABLE;
  } catch (...) {
  }
  if (comp_code) *comp_code = MQCC_FAILED;
  if (reason) *reason = code;
}

} // namespace qmlite
