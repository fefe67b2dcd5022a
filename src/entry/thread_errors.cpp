// The standard library's throw helper for threads, mutexes and condition
// variables, defined here for the setup executables (see library_errors.cpp):
// the library's own builds a std::system_error, whose message string brings
// its copy-on-write string along. It runs only when a system call for a
// thread or a lock failed.
#include <exception>

namespace {

class ThreadError : public std::exception {
 public:
  const char* what() const noexcept override { return "a thread or lock call of the system failed"; }
};

}  // namespace

namespace std {

void __throw_system_error(int) { throw ThreadError(); }

}  // namespace std
