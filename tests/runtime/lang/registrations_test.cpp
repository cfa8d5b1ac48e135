// The registrations of the core and of the language-support, math and string
// modules, exactly and in order: compiled code is linked against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/lang/type_records.h"
#include "tests/runtime/lang/language_fixture.h"

namespace {

using torva::test::CommandTable;
using List = std::vector<std::string>;

// CommandTable runs a module's registration function, and signatures() gives what it registered,
// in order, so an added, renamed, dropped or moved entry fails the comparison. In a signature %
// marks an integer, # a float and $ a string. A mark in front of the name gives the result's type,
// and the marks after it introduce the parameters.
TEST(Registrations, Core) {
  EXPECT_EQ(CommandTable(torva::registerCoreCommands).signatures(),
            (List{"End", "Stop", "AppTitle$title$close_prompt=\"\"", "RuntimeError$message",
                  "ExecFile$command", "Delay%millisecs", "%MilliSecs", "$CommandLine",
                  "$SystemProperty$property", "$GetEnv$env_var", "SetEnv$env_var$value",
                  "%CreateTimer%hertz", "%WaitTimer%timer", "FreeTimer%timer", "DebugLog$text",
                  "_tvDebugStmt", "_tvDebugEnter", "_tvDebugLeave"}));
}

TEST(Registrations, LanguageSupport) {
  // This table is kept in a variable because address() is called on it below; the other tests need
  // the signatures alone.
  CommandTable basic(basic_link);
  EXPECT_EQ(basic.signatures(),
            (List{"_tvIntType",       "_tvFltType",     "_tvStrType",       "_tvCStrType",
                  "_tvStrLoad",       "_tvStrRelease",  "_tvStrStore",      "_tvStrCompare",
                  "_tvStrConcat",     "_tvStrToInt",    "_tvStrFromInt",    "_tvStrToFloat",
                  "_tvStrFromFloat",  "_tvStrConst",    "_tvDimArray",      "_tvUndimArray",
                  "_tvArrayBoundsEx", "_tvVecAlloc",    "_tvVecFree",       "_tvVecBoundsEx",
                  "_tvObjNew",        "_tvObjDelete",   "_tvObjDeleteEach", "_tvObjRelease",
                  "_tvObjStore",      "_tvObjCompare",  "_tvObjNext",       "_tvObjPrev",
                  "_tvObjFirst",      "_tvObjLast",     "_tvObjInsBefore",  "_tvObjInsAfter",
                  "_tvObjEachFirst",  "_tvObjEachNext", "_tvObjToStr",      "_tvObjToHandle",
                  "_tvObjFromHandle", "_tvNullObjEx",   "_tvRestore",       "_tvReadInt",
                  "_tvReadFloat",     "_tvReadStr",     "_tvAbs",           "_tvSgn",
                  "_tvMod",           "_tvFAbs",        "_tvFSgn",          "_tvFMod",
                  "_tvFPow",          "RuntimeStats"}));
  // The type records are data: single words holding their kind.
  const char* records[] = {"_tvIntType", "_tvFltType", "_tvStrType", "_tvCStrType"};
  // The loop relies on records[] being in kind order: kind 2, for example, looks up records[1],
  // "_tvFltType", and reads the word stored at that address.
  for (int kind = 1; kind <= 4; ++kind)
    EXPECT_EQ(static_cast<TypeRecord*>(basic.address(records[kind - 1]))->kind, kind);
}

// A default is part of the signature text, so changing it fails here too: Rnd can be called with
// one bound because "to" defaults to 0, whereas in Rand it defaults to 1.
TEST(Registrations, Math) {
  EXPECT_EQ(CommandTable(math_link).signatures(),
            (List{"#Sin#degrees", "#Cos#degrees", "#Tan#degrees", "#ASin#float", "#ACos#float",
                  "#ATan#float", "#ATan2#floata#floatb", "#Sqr#float", "#Floor#float",
                  "#Ceil#float", "#Exp#float", "#Log#float", "#Log10#float", "#Rnd#from#to=0",
                  "%Rand%from%to=1", "SeedRnd%seed"}));
}

// Mid's default count of -1 is the value that prog_strings.c passes by hand, since C code calling
// _fmid gets no defaults.
TEST(Registrations, Strings) {
  EXPECT_EQ(CommandTable(string_link).signatures(),
            (List{"$String$string%repeat", "$Left$string%count", "$Right$string%count",
                  "$Replace$string$from$to", "%Instr$string$find%from=1",
                  "$Mid$string%start%count=-1", "$Upper$string", "$Lower$string", "$Trim$string",
                  "$LSet$string%size", "$RSet$string%size", "$Chr%ascii", "%Asc$string",
                  "%Len$string", "$Hex%value", "$Bin%value", "$CurrentDate", "$CurrentTime"}));
}

} // namespace
