/*
 * Finds a sub-letter's row in its group, sets the row's flag bit and tests its tail for a ':'.
 */
#include "ground/option_letters.h"

const sub_letter* FindSubLetter(const sub_letter_group& group, char letter) {
  for (const sub_letter& row : group.rows)
    if (row.letter == letter) return &row;
  return nullptr;
}

void SetSubLetter(run_context* rc, const sub_letter& row) {
  if (row.word) rc->*row.word |= row.bit;
}

bool ColonFollows(const sub_letter& row) { return row.tail[0] == ':'; }
