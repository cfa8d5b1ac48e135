/* Declarations for C programs that stand in for compiled program modules.
 *
 * The entry is __MAIN, placed at offset 0 of the module's code. Commands are
 * called by their linker keys (_f + lower-case name) and support symbols by
 * theirs (__tv...), with the 32-bit stack convention. */
#ifndef TORVA_TEST_PROGRAM_H
#define TORVA_TEST_PROGRAM_H

typedef struct RuntimeString RuntimeString;

/* core */
void _fend(void);
void _fstop(void);
void _fdelay(int ms);
int _fmillisecs(void);
void __tvDebugStmt(int a, int b);
void __tvDebugEnter(int a, int b, int c);
void __tvDebugLeave(void);

#endif
