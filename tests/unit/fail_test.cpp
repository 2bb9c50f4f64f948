// The failure helper: the code comes back, the first text stays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ground/run_context.h"

namespace {

std::unique_ptr<run_context> NewContext() {
  auto rc = std::make_unique<run_context>();
  InitRunContext(rc.get());
  return rc;
}

TEST(Fail, ReturnsTheReasonAndKeepsTheFirstText) {
  auto rc = NewContext();
  EXPECT_EQ(Fail(rc.get(), 2009, "MQGET(%.48s) failed RC(%d)", "Q1", 2009), 2009);
  EXPECT_STREQ(rc->msg_text, "MQGET(Q1) failed RC(2009)");
  EXPECT_EQ(Fail(rc.get(), 2003, "MQBCK(%s) failed", "QM1"), 2003);
  EXPECT_STREQ(rc->msg_text, "MQGET(Q1) failed RC(2009)") << "a later failure overwrote the cause";
  rc->msg_text[0] = '\0';
  EXPECT_EQ(Fail(rc.get(), 2003, "MQBCK(%s) failed", "QM1"), 2003);
  EXPECT_STREQ(rc->msg_text, "MQBCK(QM1) failed");
}

TEST(Fail, ALongTextIsCutToTheField) {
  auto rc = NewContext();
  const std::string name(2000, 'N');
  EXPECT_EQ(Fail(rc.get(), 2208, "Can not open input file '%s'\n", name.c_str()), 2208);
  EXPECT_EQ(std::string(rc->msg_text),
            "Can not open input file '" + name.substr(0, sizeof rc->msg_text - 26));
}

} // namespace
