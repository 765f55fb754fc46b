/*
  Test fixture of the runtime library's tests: initialises the library and
  records every report that reaches error_handler_hook instead of printing
  it.
*/
#ifndef ZQSYS_TEST_ERROR_CAPTURE_INCLUDED
#define ZQSYS_TEST_ERROR_CAPTURE_INCLUDED

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zq_sys.h"

class ErrorCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    zq_init();
    saved_ = error_handler_hook;
    error_handler_hook = capture;
    messages().clear();
  }
  void TearDown() override { error_handler_hook = saved_; }

  // (error number, text) of every report since SetUp.
  static std::vector<std::pair<uint, std::string>> &messages() {
    static std::vector<std::pair<uint, std::string>> recorded;
    return recorded;
  }

 private:
  static void capture(uint error, const char *str, zqf) { messages().emplace_back(error, str); }
  zq_error_hook saved_ = nullptr;
};

#endif  // ZQSYS_TEST_ERROR_CAPTURE_INCLUDED
