// The standard library's throw helpers, defined here for the setup
// executables. libstdc++'s own throw std::logic_error and its relatives,
// whose message member is a copy-on-write string: linking them brings a
// second string implementation and std::random_device along (about 40 KB of
// the stub). These throw std::exception with the same texts; what
// the setup catches (std::exception, std::bad_alloc) is unchanged. They run
// only on a program fault or on exhausted memory. (std::__throw_system_error
// has a file of its own, thread_errors.cpp: a program that uses
// std::error_code, as the test framework does, links the library's file that
// defines it as well.)
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// The text is copied (the formatted ones are built on the stack), cut at
// the buffer's end.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) noexcept {
    size_t n = 0;
    for (; text && text[n] && n + 1 < sizeof text_; ++n) text_[n] = text[n];
    text_[n] = '\0';
  }
  const char* what() const noexcept override { return text_; }

 private:
  char text_[160];
};

// The library's out-of-range texts: "%s", "%zu" and "%%" only (what its own
// helper understands).
void FormatInto(char* out, size_t size, const char* format, va_list values) {
  size_t at = 0;
  auto put = [&](char c) {
    if (at + 1 < size) out[at++] = c;
  };
  for (const char* f = format; *f; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      for (const char* s = va_arg(values, const char*); s && *s; ++s) put(*s);
      ++f;
    } else if (f[0] == '%' && f[1] == 'z' && f[2] == 'u') {
      char digits[24];
      const char* end = std::to_chars(digits, digits + sizeof digits, va_arg(values, size_t)).ptr;
      for (const char* d = digits; d != end; ++d) put(*d);
      f += 2;
    } else if (f[0] == '%' && f[1] == '%') {
      put('%');
      ++f;
    } else {
      put(*f);
    }
  }
  out[at] = '\0';
}

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* text) { throw LibraryError(text); }
void __throw_domain_error(const char* text) { throw LibraryError(text); }
void __throw_invalid_argument(const char* text) { throw LibraryError(text); }
void __throw_length_error(const char* text) { throw LibraryError(text); }
void __throw_out_of_range(const char* text) { throw LibraryError(text); }
void __throw_out_of_range_fmt(const char* format, ...) {
  char text[160];
  va_list values;
  va_start(values, format);
  FormatInto(text, sizeof text, format, values);
  va_end(values);
  throw LibraryError(text);
}
void __throw_runtime_error(const char* text) { throw LibraryError(text); }
void __throw_range_error(const char* text) { throw LibraryError(text); }
void __throw_overflow_error(const char* text) { throw LibraryError(text); }
void __throw_underflow_error(const char* text) { throw LibraryError(text); }

}  // namespace std
