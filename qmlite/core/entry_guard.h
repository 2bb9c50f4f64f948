// The last line of defence of the exported MQI verbs.
//
// The library's callers may be C programs, or C++ programs that do not
// expect an exception out of an MQI call: one crossing the extern "C"
// boundary would end their process. Every exported verb is therefore a
// function-try-block whose handler is
//
//   } catch (...) { CaughtInEntry(pCompCode, pReason); }
//
// The verb's own objects (locks, statements, open transactions) have been
// released by then, so the call ends as a plain failure.
#pragma once

#include "mqi/mqi.h"

namespace qmlite {

// Inside a catch handler only: MQCC_FAILED with 2071 (MQRC_STORAGE_NOT_AVAILABLE)
// for std::bad_alloc, 2195 (MQRC_UNEXPECTED_ERROR) for any other exception.
// Null pointers are skipped.
void CaughtInEntry(PMQLONG comp_code, PMQLONG reason) noexcept;

} // namespace qmlite
