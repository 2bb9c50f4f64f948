// Output files held back until a set of them is complete. A generic unload
// writes every file of one queue beside its name; the files are put in
// place together once the queue's transfer has ended, so that a failed,
// interrupted or killed run leaves the queue's old files as they were.
#pragma once

#include <string>
#include <vector>

struct run_context;

struct staged_file {
  std::string temp; // the complete file, synced, under its temporary name
  std::string path; // the name it takes
};

struct output_stage {
  std::vector<staged_file> files;
};

// A closed, synced output file at temp that is to become path.
void StageFile(output_stage* stage, const char* temp, const char* path);
// The staged file that is to become from becomes to instead (a series'
// first file takes its number once a second is begun). False when none.
bool RenameStaged(output_stage* stage, const char* from, const char* to);
// Whether one of the staged files becomes path.
bool IsStaged(const output_stage* stage, const char* path);
// Puts every staged file in place, in the order written; the list stays
// (IsStaged) until the caller clears it. 0, or 2208 with msg_text naming
// the file that could not be renamed; the files after it are removed.
int CommitStagedFiles(run_context* rc, output_stage* stage);
// Removes every staged file; the files they were to replace stay.
void DiscardStagedFiles(output_stage* stage);
