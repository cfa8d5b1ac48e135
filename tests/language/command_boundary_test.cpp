// The command boundary: what an exception escaping a handler becomes when the
// handler is entered the way compiled code enters it.
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/errors.h"
#include "runtime/thunk.h"

namespace {

// Enters small handlers through the entry that commandEntry makes for them and turns the way each
// call ends into a string to compare. Exceptions that mean memory ran out arrive as a tvEx with
// the memory message, while a runtime error keeps its own message and other standard exceptions
// pass through unchanged.
int throwsBadAlloc(int) { throw std::bad_alloc(); }
int throwsArrayLength(int) { throw std::bad_array_new_length(); }
int throwsLengthError(int) { throw std::length_error("too long"); }
int throwsOutOfMemorySystemError(int) { throw std::system_error(ENOMEM, std::generic_category()); }
int raisesItsOwnError(int) { raiseRuntimeError("its own"); }
int returnsTwice(int x) { return 2 * x; }

using Entry = int(int);
// The entry comes back without a usable type; the cast is valid because the handlers here take one
// int and return one.
template <auto Fn> Entry* entered() { return reinterpret_cast<Entry*>(torva::commandEntry<Fn>()); }

// The message of the tvEx the entry ends with, or what else happened.
std::string outcome(Entry* entry) {
  try {
    return "returned " + std::to_string(entry(21));
  } catch (const tvEx& e) {
    return e.message ? e.message : "(stop)";
  } catch (const std::exception& e) {
    return std::string("passed on: ") + e.what();
  }
}

TEST(CommandBoundary, MemoryFailuresBecomeTheMemoryErrorAndOthersPassUnchanged) {
  struct Case {
    const char* name;
    Entry* entry;
    std::string expected;
  } cases[] = {
      {"bad_alloc", entered<throwsBadAlloc>(), kNoMemoryMessage},
      {"bad_array_new_length", entered<throwsArrayLength>(), kNoMemoryMessage},
      {"length_error", entered<throwsLengthError>(), kNoMemoryMessage},
      {"system_error ENOMEM", entered<throwsOutOfMemorySystemError>(), kNoMemoryMessage},
      {"a runtime error", entered<raisesItsOwnError>(), "its own"},
      {"no exception", entered<returnsTwice>(), "returned 42"},
  };
  // The last case proves that arguments and results cross the entry intact: 21 goes in and 42
  // comes out.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.entry), c.expected) << c.name;
}

int throwsOtherSystemError(int) { throw std::system_error(EACCES, std::generic_category(), "denied"); }
int throwsRangeError(int) { throw std::out_of_range("range"); }

TEST(CommandBoundary, ExceptionsThatAreNoMemoryFailureAreNotRenamed) {
  // Only the beginning is compared, because what() of a system_error adds the platform's own text
  // for the code after "denied". ENOMEM is renamed and EACCES is not, so the code decides and not
  // the exception type.
  EXPECT_EQ(outcome(entered<throwsOtherSystemError>()).rfind("passed on: denied", 0), 0u);
  EXPECT_EQ(outcome(entered<throwsRangeError>()), "passed on: range");
}

} // namespace
