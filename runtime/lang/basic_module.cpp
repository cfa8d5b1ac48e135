// The language-support module: strings, user-type objects, arrays and DATA for
// compiled code. Its create and destroy bracket the memory of a run: every
// block it hands out is tracked and freed at destroy, whatever the program
// leaked.
#include <string>

#include "runtime/lang/arrays.h"
#include "runtime/lang/data_statements.h"
#include "runtime/lang/math_module.h"
#include "runtime/core/platform_runtime.h"
#include "runtime/core/registry.h"
#include "runtime/lang/runtime_string.h"
#include "runtime/core/text_conversions.h"
#include "runtime/lang/tracked_allocator.h"
#include "runtime/lang/user_types.h"

TypeRecord tvIntType{kIntKind};
TypeRecord tvFltType{kFloatKind};
TypeRecord tvStrType{kStringKind};
TypeRecord tvCStrType{kCStringKind};

namespace {

void logCount(const char* label, int count) {
  std::string line = label + intToString(count);
  activePlatformRuntime->debugLog(line.c_str());
}

void RuntimeStats() {
  logCount("Active strings :", activeStringCount());
  logCount("Active objects :", activeObjectCount());
  logCount("Unreleased objs:", unreleasedObjectCount());
}

} // namespace

bool basic_create() {
  forgetTrackedBlocks();
  resetObjects();
  resetStringPool();
  resetDataPosition();
  return true;
}

bool basic_destroy() {
  releaseAllStrings();
  freeAllTrackedBlocks();
  resetStringPool(); // no list may point into the freed blocks
  forgetHandles();
  return true;
}

void basic_link(torva::RegisterCallback reg) {
  // Type records: addresses of data, not of code.
  reg("_tvIntType", &tvIntType);
  reg("_tvFltType", &tvFltType);
  reg("_tvStrType", &tvStrType);
  reg("_tvCStrType", &tvCStrType);
  registerStringSymbols(reg); // _tvStrLoad ... _tvStrConst
  TV_REGISTER(reg, "_tvDimArray", tvDimArray);
  TV_REGISTER(reg, "_tvUndimArray", tvUndimArray);
  TV_REGISTER(reg, "_tvArrayBoundsEx", tvArrayBoundsEx);
  TV_REGISTER(reg, "_tvVecAlloc", tvVecAlloc);
  TV_REGISTER(reg, "_tvVecFree", tvVecFree);
  TV_REGISTER(reg, "_tvVecBoundsEx", tvVecBoundsEx);
  registerObjectSymbols(reg); // _tvObjNew ... _tvNullObjEx
  TV_REGISTER(reg, "_tvRestore", tvRestore);
  TV_REGISTER(reg, "_tvReadInt", tvReadInt);
  TV_REGISTER(reg, "_tvReadFloat", tvReadFloat);
  TV_REGISTER(reg, "_tvReadStr", tvReadStr);
  TV_REGISTER(reg, "_tvAbs", tvAbs);
  TV_REGISTER(reg, "_tvSgn", tvSgn);
  TV_REGISTER(reg, "_tvMod", tvMod);
  TV_REGISTER(reg, "_tvFAbs", tvFAbs);
  TV_REGISTER(reg, "_tvFSgn", tvFSgn);
  TV_REGISTER(reg, "_tvFMod", tvFMod);
  TV_REGISTER(reg, "_tvFPow", tvFPow);
  TV_REGISTER(reg, "RuntimeStats", RuntimeStats);
}
