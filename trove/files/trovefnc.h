// The built-in self-test of the message file format (-dxtest).
#pragma once

// Writes one known message in the hex, ASCII-line and ASCII-column layouts
// to a private temporary file, reads each back and compares descriptor,
// length and data. Prints its progress and findings on standard output; a
// mismatch raises the trap.
void RunFileFormatTest();
