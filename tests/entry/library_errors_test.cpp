// The setup's own throw helpers (linked into this test program as into the
// setup): the standard library's failures still arrive as std::exception
// with the library's text, which is all the setup's catchers read.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string TextOfFailure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error&) {
    return "the library's own helper threw";  // its copy-on-write string came along
  } catch (const std::exception& error) {
    return error.what();
  }
  return "nothing thrown";
}

TEST(SetupLibraryErrors, FailuresKeepTheLibrarysTextWithoutItsStringClasses) {
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { std::vector<int>().at(3); }, "vector::_M_range_check: __n (which is 3) >= this->size() (which is 0)"},
      {[] { std::string("abc").substr(4); }, "basic_string::substr: __pos (which is 4) > this->size() (which is 3)"},
      {[] { std::wstring().reserve(std::wstring().max_size() + 1); }, "basic_string::_M_create"},
      {[] { std::vector<char>().reserve(std::vector<char>().max_size() + 1); }, "vector::reserve"},
  };
  for (const auto& [call, text] : cases) {
    EXPECT_NE(TextOfFailure(call).find(text), std::string::npos) << TextOfFailure(call);
  }
}

}  // namespace
