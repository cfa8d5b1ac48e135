// Built into every test program of the sanitizer build: an allocation that
// cannot be had gives null, as it does without the sanitizer, so the tests see
// how the run-time answers it instead of the sanitizer's own stop.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
