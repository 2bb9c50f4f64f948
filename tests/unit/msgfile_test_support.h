// Scaffolding of the message file tests: a run context that writes into
// memory or reads from memory, and descriptor helpers.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "files/attr_table.h"
#include "files/file_marks.h"
#include "files/msgfile_reader.h"
#include "files/msgfile_writer.h"
#include "ground/run_context.h"
#include "os_file_test_support.h"
#include "runtime/cs.h"

// A fresh run context; releases its buffers and streams at the end.
struct FileContext {
  std::unique_ptr<run_context> owned{new run_context};
  run_context* rc = owned.get();

  FileContext() {
    InitRunContext(rc);
    std::strcpy(rc->cur_in_file, "in.trv");
    std::strcpy(rc->cur_out_file, "out.trv");
  }
  ~FileContext() {
    OsFileClose(rc->in_fp);
    CSFreeMem(rc->msg_buf);
    std::free(rc->line_buf);
    ReleaseFileMarks(rc);
  }
  FileContext(const FileContext&) = delete;
  FileContext& operator=(const FileContext&) = delete;

  // What fn writes to out_fp, captured in memory.
  template <typename Fn> std::string Capture(Fn fn) {
    MemoryOutput out;
    rc->out_fp = out.file;
    fn();
    rc->out_fp = nullptr;
    std::string text = out.Text();
    EXPECT_EQ(out.close_error, 0);
    return text;
  }

  // One message block; *status gets the writer's result.
  std::string Write(const MQMD& md, const std::string& data, int* status = nullptr) {
    *rc->cur_msg = md;
    rc->msg_data = const_cast<char*>(data.data());
    rc->msg_len = static_cast<int>(data.size());
    return Capture([&] {
      int s = WriteFileMessage(rc);
      if (status != nullptr) *status = s;
    });
  }

  std::string Header(const queue_handle* source, int* status = nullptr) {
    return Capture([&] {
      int s = WriteFileHeader(rc, source);
      if (status != nullptr) *status = s;
    });
  }

  // The end line of the file written since the last Header (none without
  // its marks).
  std::string End(bool last = false) {
    return Capture([&] { EXPECT_EQ(WriteEndLine(rc, last), 0) << rc->msg_text; });
  }

  // Makes text the input stream, with nothing read yet.
  void Open(const std::string& text) {
    OsFileClose(rc->in_fp);
    rc->in_fp = MemoryInput(text);
    ASSERT_NE(rc->in_fp, nullptr);
    rc->line_len = 0;
    rc->cur_line = 0;
    rc->in_file_bytes = 0;
    if (rc->line_buf == nullptr) AllocLineBuffer(rc, 1);
  }

  std::string Data() const {
    return rc->msg_buf != nullptr ? std::string(rc->msg_buf, rc->msg_len) : std::string();
  }
};

inline MQMD ReadDefaults() {
  MQMD md;
  SetReadDefaults(&md);
  return md;
}

// The names of the fields in which two descriptors differ, so that a
// failing comparison says where.
inline std::string DescribeDifference(const MQMD& want, const MQMD& got) {
  std::string out;
  for (const AttrRow* row = AttrTable; row->type != AT_END; ++row) {
    const char* w = reinterpret_cast<const char*>(&want) + row->offset;
    const char* g = reinterpret_cast<const char*>(&got) + row->offset;
    if (std::memcmp(w, g, static_cast<std::size_t>(row->length)) != 0 &&
        out.find(row->field) == std::string::npos)
      out += std::string(row->field) + " ";
  }
  return out;
}

// The text with every "0x..." pointer shown as "%p", so that traces of
// addresses can be compared as text.
inline std::string MaskPointers(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") == 0) {
      out += "%p";
      for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
      }
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Sets a character field, blank-padded like an MQ name.
template <std::size_t N> void SetText(char (&field)[N], const char* text) {
  std::size_t n = std::strlen(text);
  std::memset(field, ' ', N);
  std::memcpy(field, text, n < N ? n : N);
}
