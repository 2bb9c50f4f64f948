// Output files held back until a set of them is complete.
#include "files/output_stage.h"

#include <cstring>

#include "ground/run_context.h"
#include "mqi/mqi.h"
#include "runtime/os_file.h"

void StageFile(output_stage* stage, const char* temp, const char* path) {
  stage->files.push_back({temp, path});
}

bool RenameStaged(output_stage* stage, const char* from, const char* to) {
  for (staged_file& f : stage->files) {
    if (f.path != from) continue;
    f.path = to;
    return true;
  }
  return false;
}

bool IsStaged(const output_stage* stage, const char* path) {
  for (const staged_file& f : stage->files)
    if (f.path == path) return true;
  return false;
}

int CommitStagedFiles(run_context* rc, output_stage* stage) {
  int status = 0;
  for (const staged_file& f : stage->files) {
    if (status != 0) {
      OsRemove(f.temp.c_str());
    } else if (OsReplaceFile(f.temp.c_str(), f.path.c_str()) != 0) {
      status = Fail(rc, MQRC_FILE_SYSTEM_ERROR, "Can not rename file '%s' to '%s'", f.temp.c_str(),
                    f.path.c_str());
      OsRemove(f.temp.c_str());
    }
  }
  // The new names reach the disk before the run reports success.
  for (const staged_file& f : stage->files)
    if (status == 0 && OsSyncDirectoryOf(f.path.c_str()) != 0)
      status = Fail(rc, MQRC_RESOURCE_PROBLEM, "Error syncing the directory of file '%s'",
                    f.path.c_str());
  return status;
}

void DiscardStagedFiles(output_stage* stage) {
  for (const staged_file& f : stage->files)
    OsRemove(f.temp.c_str());
  stage->files.clear();
}
