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
  TV_REGISTER(reg, "_tvStrLoad", tvStrLoad);
  TV_REGISTER(reg, "_tvStrRelease", tvStrRelease);
  TV_REGISTER(reg, "_tvStrStore", tvStrStore);
  TV_REGISTER(reg, "_tvStrCompare", tvStrCompare);
  TV_REGISTER(reg, "_tvStrConcat", tvStrConcat);
  TV_REGISTER(reg, "_tvStrToInt", tvStrToInt);
  TV_REGISTER(reg, "_tvStrFromInt", tvStrFromInt);
  TV_REGISTER(reg, "_tvStrToFloat", tvStrToFloat);
  TV_REGISTER(reg, "_tvStrFromFloat", tvStrFromFloat);
  TV_REGISTER(reg, "_tvStrConst", tvStrConst);
  TV_REGISTER(reg, "_tvDimArray", tvDimArray);
  TV_REGISTER(reg, "_tvUndimArray", tvUndimArray);
  TV_REGISTER(reg, "_tvArrayBoundsEx", tvArrayBoundsEx);
  TV_REGISTER(reg, "_tvVecAlloc", tvVecAlloc);
  TV_REGISTER(reg, "_tvVecFree", tvVecFree);
  TV_REGISTER(reg, "_tvVecBoundsEx", tvVecBoundsEx);
  TV_REGISTER(reg, "_tvObjNew", tvObjNew);
  TV_REGISTER(reg, "_tvObjDelete", tvObjDelete);
  TV_REGISTER(reg, "_tvObjDeleteEach", tvObjDeleteEach);
  TV_REGISTER(reg, "_tvObjRelease", tvObjRelease);
  TV_REGISTER(reg, "_tvObjStore", tvObjStore);
  TV_REGISTER(reg, "_tvObjCompare", tvObjCompare);
  TV_REGISTER(reg, "_tvObjNext", tvObjNext);
  TV_REGISTER(reg, "_tvObjPrev", tvObjPrev);
  TV_REGISTER(reg, "_tvObjFirst", tvObjFirst);
  TV_REGISTER(reg, "_tvObjLast", tvObjLast);
  TV_REGISTER(reg, "_tvObjInsBefore", tvObjInsBefore);
  TV_REGISTER(reg, "_tvObjInsAfter", tvObjInsAfter);
  TV_REGISTER(reg, "_tvObjEachFirst", tvObjEachFirst);
  TV_REGISTER(reg, "_tvObjEachNext", tvObjEachNext);
  TV_REGISTER(reg, "_tvObjToStr", tvObjToStr);
  TV_REGISTER(reg, "_tvObjToHandle", tvObjToHandle);
  TV_REGISTER(reg, "_tvObjFromHandle", tvObjFromHandle);
  TV_REGISTER(reg, "_tvNullObjEx", tvNullObjEx);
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
