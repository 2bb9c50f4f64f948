// The password prompt of a connection with a user id but no password.
#pragma once

#include <cstddef>

struct qmgr_slot;

// Characters a prompted password may have; its buffer holds one more.
inline constexpr int PASSWORD_MAX = 201;

// Reads a password from the terminal on standard input without echo, one
// asterisk per character. 1 with the text in buffer (PASSWORD_MAX + 1
// bytes), or 0 with buffer empty when standard input is not a terminal or
// a stop was asked for while it waited (the terminal then has its modes
// back).
int PromptPassword(const qmgr_slot* q, char* buffer);

// Overwrites a secret so that the compiler cannot drop the stores.
void WipeSecret(char* secret, std::size_t size);
