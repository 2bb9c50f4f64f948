// The -n argument: options and delimiters of delimited (non-TROVE) input.
// Only the parse; checking and unescaping the delimiters comes later.
#pragma once

struct run_context;

// Parses the text after "-<letter>" into the DELIM_* flags of opts2/opts3
// and the delimiter texts. Returns 1 when accepted, 0 after printing the
// refusal on standard error (with the usage rows of letter where due).
int ParseDelimiterOption(run_context* rc, char letter, const char* arg);
