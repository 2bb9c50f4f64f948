/*
 * Builds the whole usage table at compile time and reads single rows of it at run time. Literal
 * arrays hold the headings and plain lines, while the sub-letter lines are rendered from the
 * groups in option_letters.h. Rendering takes two passes: one measures a group's text and counts
 * its lines, the next fills arrays of exactly that size, so both must skip the same unlisted rows
 * and agree on the padding. kPieces then fixes the display order, and JoinPieces copies the pieces
 * into the one array that UsageTable views. The two functions at the end work from a row's text
 * alone.
 */
#include "frame/usage_table.h"

#include <array>
#include <cctype>
#include <cstring>

#include "ground/option_letters.h"

namespace {

// Stands in for std::strlen, which the standard does not make constexpr; the lengths computed here
// end up as array sizes.
constexpr std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0')
    ++n;
  return n;
}

// The letter and its tail, padded for the help; not padded when there is
// no help or the help joins the letter ("B:Don't check ...").
constexpr std::size_t FieldWidth(const sub_letter_group& group, const sub_letter& row) {
  // The 1 is the letter itself. For -d, with column 10, "s[-]" uses 4 characters and is padded to
  // 10. A field that already reaches the column gets one blank more, so that the help never
  // touches the tail.
  std::size_t used = 1 + TextLength(row.tail);
  if (row.help[0] == '\0' || row.help[0] == ':') return used;
  return used < static_cast<std::size_t>(group.column) ? group.column : used + 1;
}

// A sub-letter's line: the indent, the letter and its tail padded to the
// column, the help and the line end.
constexpr std::size_t LineLength(const sub_letter_group& group, const sub_letter& row) {
  // The last 1 is the line end; the terminator is counted by GroupChars. The "d" line of -C takes
  // 12 + 3 + 15 + 1 = 31 characters.
  return group.indent + FieldWidth(group, row) + TextLength(row.help) + 1;
}

// The characters of all listed lines of group, each with its terminator.
constexpr std::size_t GroupChars(const sub_letter_group& group) {
  std::size_t n = 0;
  for (const sub_letter& row : group.rows)
    if (row.listed) n += LineLength(group, row) + 1;
  return n;
}

// The number of rows GroupRows makes. It has to count just the rows RenderGroup writes, or the
// walk through the text would end early or run past it. For -d it is 16 of the 17 letters, as
// "xtest" is not listed.
constexpr std::size_t GroupLines(const sub_letter_group& group) {
  std::size_t n = 0;
  for (const sub_letter& row : group.rows)
    n += row.listed ? 1 : 0;
  return n;
}

// Writes the listed lines one after another, each with its own terminator, into a single array. N
// has to be GroupChars(group): if it were too small, the write past the end would stop the
// constant evaluation and so the build, and if too large, zeros would be left at the end.
template <std::size_t N> constexpr std::array<char, N> RenderGroup(const sub_letter_group& group) {
  std::array<char, N> text{};
  std::size_t n = 0;
  auto put = [&](const char* s) {
    while (*s != '\0')
      text[n++] = *s++;
  };
  for (const sub_letter& row : group.rows) {
    if (!row.listed) continue;
    const std::size_t line_start = n;
    for (int i = 0; i < group.indent; ++i)
      text[n++] = ' ';
    text[n++] = row.letter;
    put(row.tail);
    // The target is measured from the start of the line, so it includes the indent. Where
    // FieldWidth asks for no padding, the position is already reached and the loop adds nothing.
    while (n < line_start + group.indent + FieldWidth(group, row))
      text[n++] = ' ';
    put(row.help);
    text[n++] = '\n';
    text[n++] = '\0';
  }
  return text;
}

// The text needs a named constant of its own because the usage rows keep pointers into it. The
// group is a template parameter, not a function argument, so that its size can be used as an array
// length.
template <const sub_letter_group& G>
inline constexpr auto kGroupText = RenderGroup<GroupChars(G)>(G);

template <const sub_letter_group& G> constexpr std::array<usage_row, GroupLines(G)> GroupRows() {
  std::array<usage_row, GroupLines(G)> rows{};
  const char* text = kGroupText<G>.data();
  // Each row points at the start of its line; adding the length and 1 for the terminator leads to
  // the next one.
  for (usage_row& row : rows) {
    row = {G.option, text};
    text += TextLength(text) + 1;
  }
  return rows;
}

template <const sub_letter_group& G> inline constexpr auto kGroupRows = GroupRows<G>();

// An option's heading must be its first row, since the brief usage prints only the first of a run
// of rows with the same key.
constexpr usage_row kTitleToAttribute[] = {
    {0, "Usage: TROVE <Optional flags as below>\n"},
    {'a', "        [-a <File access mode for fopen()>]\n"},
    {'a', "            a  Append\n"},
    {'a', "            b  Binary\n"},
    {'A', "        [-A <parm> Message Attribute Override]\n"},
};

constexpr usage_row kBufferToContext[] = {
    {'b', "        [-b <initial buffer size in Kb>]\n"},
    {'c', "        [-c <CCSID>[:X'Encoding'] Convert]\n"},
    {'C', "        [-C [A][I][a][i][d][n] Context]\n"},
};

// A literal run that is followed by a rendered group ends with the heading of that group's option,
// which is why this single row stands alone.
constexpr usage_row kDisplayHeading[] = {
    {'d', "        [-d <Display Options>]\n"},
};

constexpr usage_row kDelayToGetById[] = {
    {'D', "        [-D <Delay>]\n"},
    {'D', "          +ve fixed delay in milliseconds\n"},
    {'D', "          -ve random delay in milliseconds\n"},
    {'D', "          r[time%%] relative delay\n"},
    {'e', "        [-e <Ebcdic Search String>]\n"},
    {'E', "        [-E <Ebcdic Not Search String>]\n"},
    {'f', "        [-f <File Name> or -f <stdout> or -f <null>]\n"},
    {'F', "        [-F <File Name>   (forcing overwrite)]\n"},
    {'g', "        [-g [x][c][m][g] <Id> Get by Id]\n"},
};

constexpr usage_row kDeadLetterHeading[] = {
    {'G', "        [-G <Get filter options>]\n"},
};

constexpr usage_row kStripToLimits[] = {
    {'h', "        [-h Strip headers]\n"},
    {'H', "        [-H <SQL92 Message Selector>]\n"},
    {'i', "        [-i <Input Queue> (Browse)]                  - [multiple times]\n"},
    {'I', "        [-I <Input Queue> (Get)]                     - [multiple times]\n"},
    {'j', "        [-j <DMPMQLOG file or command>]\n"},
    {'k', "        [-k Load files whose integrity marks fail]\n"},
    {'K', "        [-K Check the integrity marks of input files only]\n"},
    {'l', "        [-l <library name> e.g.mqm or mqic]\n"},
    {'L', "        [-L <Output file limits>]\n"},
};

constexpr usage_row kQmgrToDelimited[] = {
    {'m', "        [-m <Queue Manager name>]\n"},
    {'n', "        [-n <Non-TROVE file options]\n"},
};

constexpr usage_row kOutputToGeneral[] = {
    {'o', "        [-o <Output Queue>]                          - [multiple times]\n"},
    {'O', "        [-O <General Options>]\n"},
};

constexpr usage_row kPurgeToVerbose[] = {
    {'p', "        [-p Purge source queue]\n"},
    {'P', "        [-P <Message Priority Selection>\n"},
    {'P', "            [>= Priority][,][<= Priority]\n"},
    {'q', "        [-q Quiet Mode]\n"},
    {'r', "        [-r <Message Range>]\n"},
    {'r', "           x    Message x only\n"},
    {'r', "           x..y Message x to message y\n"},
    {'r', "           x#y  y messages starting at message x\n"},
    {'r', "           #x   First x messages\n"},
    {'R', "        [-R <Message Rate>[:<Duration>]\n"},
    {'R', "           Message Rate in Msg/Sec or *\n"},
    {'R', "           Duration in seconds or *\n"},
    {'s', "        [-s <Ascii Search String>]\n"},
    {'S', "        [-S <Ascii Not Search String>]\n"},
    {'t', "        [-t <Transaction Message Limit>]\n"},
    {'T', "        [-T <Time on queue selection>]\n"},
    {'T', "            [[[DD:]HH:]MM ][,[[DD:]HH:]MM] Message Age Selection\n"},
    {'T', "            f[u][DD/MM/YYYY][_][HH:MM:SS]    From timestamp\n"},
    {'T', "            t[u][DD/MM/YYYY][_][HH:MM:SS]    To   timestamp\n"},
    {'u', "        [-u <Connection Userid>\n"},
    {'U', "        [-U <Connection Password>]\n"},
    {'v', "        [-v <Verbose options>]\n"},
};

// The rows with key 0 belong to no option: the brief usage prints them all, the usage of one
// letter leaves them out, and a topic match shows each by itself.
constexpr usage_row kWaitToExamples[] = {
    {'w', "        [-w <MQGET Wait interval(seconds)>]\n"},
    {'x', "        [-x <Hex Search String>]\n"},
    {'X', "        [-X <Hex Not Search String>]\n"},
    {'z', "        [-z <Message Size Selection>]\n"},
    {'z', "            [>= Size][,][< Size]\n"},
    {'$', "        [-$ <Queue Separator character>]\n"},
    {0, "\n"},
    {0, "Examples \n"},
    {0, "-------- \n"},
    {0, "Unload a queue to a file               : trove -iQ1 -fmyfile\n"},
    {0, "Load a queue from a file               : trove -oQ1 -fmyfile\n"},
    {0, "Copy a queue from Q1 to Q2             : trove -iQ1 -oQ2\n"},
    {0, "Move a queue from Q1 to Q2             : trove -IQ1 -oQ2\n"},
    {0, "Copy a queue from Q1 to Q2 between QMs : trove -m QM1 -iQ1 -m QM2 -oQ2\n"},
    {0, "Move a queue from Q1 to both Q2 and Q3 : trove -IQ1 -oQ2 -oQ3\n"},
    {0, "Move a queue to a file of destinations : trove -IQ1 -ofile:dests.txt\n"},
    {0, "Move old messages from Q1 to Q2        : trove -IQ1 -oQ2 -T1440\n"},
    {0, "Unload all messages to queue files     : trove -i*  -f*\n"},
    {0, "Convert from old file to new           : trove -foldfile -fnewfile -da\n"},
    {0, "Provide Summary of messages            : trove -iQ1 -ds\n"},
    {0, "Full reference, --help, --version      : man trove\n"},
};

// The rows in display order: the literal runs with the sub-letter lines
// rendered from the option letter tables between them.
constexpr std::span<const usage_row> kPieces[] = {
    kTitleToAttribute,  kGroupRows<kAttributeLetters>,
    kBufferToContext,   kGroupRows<kContextLetters>,
    kDisplayHeading,    kGroupRows<kDisplayLetters>,
    kDelayToGetById,    kGroupRows<kGetByIdLetters>,
    kDeadLetterHeading, kGroupRows<kDeadLetterLetters>,
    kStripToLimits,     kGroupRows<kLimitLetters>,
    kQmgrToDelimited,   kGroupRows<kDelimitedLetters>,
    kOutputToGeneral,   kGroupRows<kGeneralLetters>,
    kPurgeToVerbose,    kGroupRows<kVerboseLetters>,
    kWaitToExamples,
};

// Counted ahead of the copying because the length of the joined array is part of its type.
constexpr std::size_t RowCount() {
  std::size_t n = 0;
  for (std::span<const usage_row> piece : kPieces)
    n += piece.size();
  return n;
}

// Only the rows are copied; their text pointers still lead to the string literals and to
// kGroupText.
constexpr std::array<usage_row, RowCount()> JoinPieces() {
  std::array<usage_row, RowCount()> rows{};
  std::size_t n = 0;
  for (std::span<const usage_row> piece : kPieces)
    for (const usage_row& row : piece)
      rows[n++] = row;
  return rows;
}

constexpr auto kUsageRows = JoinPieces();

} // namespace

// Being constexpr, the span is set before any code runs, so initialisers in other files can
// already use it.
extern constexpr std::span<const usage_row> UsageTable{kUsageRows};

char UsageSubLetter(const char* text, bool* colon) {
  while (*text == ' ')
    ++text;
  *colon = false;
  // An empty or blank text ends here with 0, so text[1] below is at worst the terminator. The
  // casts are needed because the <cctype> functions are undefined for negative char values.
  char first = *text;
  if (!std::isalnum(static_cast<unsigned char>(first)) && first != '!') return 0;
  char second = text[1];
  // A letter in second place marks an ordinary word: "Message" gives 0, while "x..y" and "s[-]"
  // give x and s.
  if (std::isalpha(static_cast<unsigned char>(second))) return 0;
  // "i:  Invert", "d:<...>" and "t:[...]" take a text after the ':';
  // in "B:Don't check" the ':' only separates the letter from its words.
  char after = second == ':' ? text[2] : 'x';
  *colon = after == '<' || after == '[' || after == ' ' || after == '\n' || after == '\0';
  return first;
}

// A heading has nothing but blanks before its first "[-". The line "s[-]" of -d also contains
// "[-", but there it comes after 13 characters of which only 12 are blanks, so the row is not
// taken for a heading.
bool IsUsageHeading(const usage_row& row) {
  const char* at = std::strstr(row.text, "[-");
  return at && std::strspn(row.text, " ") == static_cast<std::size_t>(at - row.text);
}
