// Scaffolding of the command-line tests: a fresh run context, a scan with
// standard error and output captured, and the banner stripped from it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "frame/usage.h"
#include "ground/run_context.h"
#include "runtime/cs.h"

// Runs fn with the file descriptor fd (1 or 2) sent to a temporary file;
// returns what was written.
template <typename Fn> std::string Capture(int fd, Fn fn) {
  std::fflush(nullptr);
  std::FILE* tmp = std::tmpfile();
  int saved = dup(fd);
  dup2(fileno(tmp), fd);
  fn();
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  std::string text;
  std::rewind(tmp);
  for (int c; (c = std::fgetc(tmp)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(tmp);
  return text;
}

// The banner's three lines, when the text starts with them.
inline std::string WithoutBanner(const std::string& text) {
  if (text.rfind("TROVE for IBM MQ\n", 0) != 0) return text;
  std::size_t end = text.find("\n\n");
  return end == std::string::npos ? text : text.substr(end + 2);
}

// The banner as ShowBanner prints it the first time in a run.
inline std::string BannerText() {
  console_state saved = g_console;
  g_console.banner_shown = 0;
  g_console.quiet = 0;
  std::string text = Capture(2, [] { ShowBanner(); });
  g_console = saved;
  return text;
}

struct scan_outcome {
  int go_on;
  int exit_code;
  std::string err; // a leading banner removed
  std::string out;
};

// A run context for one command line; lists, the selector and password
// copies are released afterwards.
class ScanTest : public ::testing::Test {
protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    Release();
    g_console = {24, 0, 0, 0, 0, stderr, stdin};
  }

  void Fresh() {
    if (rc_) Release();
    rc_ = std::make_unique<run_context>();
    InitRunContext(rc_.get());
    rc_->now = 1419508800; // 25 Dec 2014 12:00 UTC
    help_in_.reset(std::tmpfile());
    g_console = {500, 0, 0, 0, 0, stderr, help_in_.get()};
  }

  // Scans "trove" followed by args on a fresh context.
  scan_outcome Scan(std::vector<std::string> args) {
    Fresh();
    return ScanAgain(std::move(args));
  }

  // Scans on the context as it is (for options that build on earlier ones).
  scan_outcome ScanAgain(std::vector<std::string> args) {
    args_ = std::move(args);
    args_.insert(args_.begin(), "trove");
    argv_.clear();
    for (std::string& a : args_)
      argv_.push_back(a.data());
    argv_.push_back(nullptr);
    scan_outcome r{0, -1, {}, {}};
    r.out = Capture(1, [&] {
      r.err = Capture(2, [&] {
        r.go_on =
            ScanCommandLine(rc_.get(), static_cast<int>(args_.size()), argv_.data(), &r.exit_code);
      });
    });
    r.err = WithoutBanner(r.err);
    return r;
  }

  run_context* rc() { return rc_.get(); }

private:
  void Release() {
    CSFreeMem(rc_->in_list);
    CSFreeMem(rc_->out_list);
    CSFreeMem(rc_->sql_selector);
    for (qmgr_slot& q : rc_->qm)
      CSFreeMem(q.password); // -U is copied
    rc_.reset();
  }

  struct file_closer {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<run_context> rc_;
  std::unique_ptr<std::FILE, file_closer> help_in_;
  std::vector<std::string> args_; // argv points into these; fields point into argv
  std::vector<char*> argv_;
};

// A 48-character MQ name field as a string.
inline std::string Name48(const char* field) { return std::string(field, strnlen(field, 48)); }
