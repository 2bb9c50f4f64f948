// Short descriptions of MQ reason and feedback codes, and the API result line
// printed after an MQI call. The only place reason texts come from.
#pragma once

#include <cstdio>
#include <string>

// Description of a reason code ("QMgr not available" for 2059), else of a
// feedback code (504 "Selector mismatch"), else "". Never null; static text.
const char* ReasonText(int code);

// The API result line for a call, with its newline:
//   VERB [on qmgr 'QM' |on object '[QM/]OBJ' ]returned RC[ TEXT].
// Names may be null or unterminated MQCHAR fields: each is cut at its first
// NUL or blank and after 48 characters, and one starting with either counts
// as absent. No "." is added after a text that already ends with one.
std::string ApiResultLine(const char* verb, const char* qmgr_name, const char* object_name,
                          int reason, const char* text);

// Writes ApiResultLine with ReasonText(reason) to out in one write; the line
// is text, never a format, so "%" in a name or text prints as it is.
void PrintApiResult(const char* verb, const char* qmgr_name, const char* object_name, int reason,
                    std::FILE* out = stderr);
