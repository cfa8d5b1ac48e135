/* Declarations for C programs that stand in for compiled program modules.
 *
 * The entry is __MAIN, placed at offset 0 of the module's code. Commands are
 * called by their linker keys (_f + lower-case name) and support symbols by
 * theirs (__tv...), with the 32-bit stack convention. */
#ifndef TORVA_TEST_PROGRAM_H
#define TORVA_TEST_PROGRAM_H

/* Lets plain C modules call the runtime by symbol name alone, without any runtime header. Strings
   stay opaque: a module gets RuntimeString pointers from calls and hands them on, never looking
   inside. User types, arrays and DATA entries work the other way round: the module defines their
   storage with the structs and macros here and passes its address to the runtime. C linkage
   carries no parameter types, so a prototype that differs from the real command still links and
   fails only when run. */
typedef struct RuntimeString RuntimeString;

/* core */
void _fend(void);
void _fstop(void);
void _fdelay(int ms);
int _fmillisecs(void);
void __tvDebugStmt(int a, int b);
void __tvDebugEnter(int a, int b, int c);
void __tvDebugLeave(void);

/* core commands with strings and timers */
void _fapptitle(RuntimeString* title, RuntimeString* close_prompt);
void _fruntimeerror(RuntimeString* message);
RuntimeString* _fcommandline(void);
RuntimeString* _fgetenv(RuntimeString* name);
void _fsetenv(RuntimeString* name, RuntimeString* value);
int _fwaittimer(int timer);
void _fdebuglog(RuntimeString* text);

/* language support: strings */
RuntimeString* __tvStrLoad(RuntimeString** variable);
void __tvStrRelease(RuntimeString* s);
/* Takes the address of the variable, not its value, because the call has to replace the pointer
   held there. */
void __tvStrStore(RuntimeString** variable, RuntimeString* s);
int __tvStrCompare(RuntimeString* a, RuntimeString* b);
RuntimeString* __tvStrConcat(RuntimeString* a, RuntimeString* b);
int __tvStrToInt(RuntimeString* s);
RuntimeString* __tvStrFromInt(int n);
float __tvStrToFloat(RuntimeString* s);
RuntimeString* __tvStrFromFloat(float x);
/* The one way in for C text: no other prototype here accepts a char pointer, so each literal goes
   through this call first. */
RuntimeString* __tvStrConst(const char* text);
void _fruntimestats(void);

/* language support: user types, laid out as the compiler emits them */
extern int __tvIntType, __tvFltType, __tvStrType, __tvCStrType;
/* One struct serves as object and as list sentinel. With 4-byte pointers and ints the offsets are
   fields 0, next 4, prev 8, type 12 and refs 16, so the member order is part of the interface and
   must not change. In a sentinel made by TV_USER_TYPE, fields and type are null, refs is 0, and
   next and prev point back at the sentinel, which is what an empty list looks like. */
typedef struct TvObject {
  int* fields;
  struct TvObject *next, *prev;
  void* type;
  int refs;
} TvObject;
/* A user type with its two sentinels linked to themselves. */
#define TV_USER_TYPE(name, count, ...)                                                             \
  struct {                                                                                         \
    int kind;                                                                                      \
    TvObject used, free;                                                                           \
    int fieldCount;                                                                                \
    const void* fieldTypes[count];                                                                 \
  } name = {5, {0, &name.used, &name.used, 0, 0}, {0, &name.free, &name.free, 0, 0}, count,       \
            {__VA_ARGS__}}
/* The argument is the address of a variable made with TV_USER_TYPE. It has to be a void pointer
   because each use of that macro creates a separate unnamed struct type. */
TvObject* __tvObjNew(void* type);
void __tvObjDelete(TvObject* o);
void __tvObjDeleteEach(void* type);
void __tvObjRelease(TvObject* o);
void __tvObjStore(TvObject** variable, TvObject* o);
int __tvObjCompare(TvObject* a, TvObject* b);
TvObject* __tvObjNext(TvObject* o);
TvObject* __tvObjFirst(void* type);
/* The result is an int, so the object found can only come back through the variable's address;
   __tvObjFirst and __tvObjNext return the object itself. */
int __tvObjEachFirst(TvObject** variable, void* type);
int __tvObjEachNext(TvObject** variable);
RuntimeString* __tvObjToStr(TvObject* o);
int __tvObjToHandle(TvObject* o);
TvObject* __tvObjFromHandle(int handle, void* type);

/* language support: arrays and DATA */
#define TV_ARRAY(name, dims) struct { int* data; int kind; int dimCount; int dim[dims]; } name
/* TV_ARRAY structs differ in type and size, hence the void pointer. The macro sets no member: with
   two dimensions it declares 20 bytes, three 4-byte members and then dim[2], and the module fills
   in kind, dimCount and dim itself. */
void __tvDimArray(void* array);
void __tvUndimArray(void* array);
typedef struct TvData {
  int kind;
  const void* value;
} TvData;
/* The read calls below take no position, so the runtime keeps it between calls, and this is where
   a module sets it. */
void __tvRestore(const TvData* entry);
int __tvReadInt(void);
float __tvReadFloat(void);
RuntimeString* __tvReadStr(void);

/* math and string commands */
float _fsqr(float x);
float _frnd(float from, float to);
int _frand(int from, int to);
void _fseedrnd(int seed);
RuntimeString* _fleft(RuntimeString* s, int count);
RuntimeString* _fmid(RuntimeString* s, int start, int count);
RuntimeString* _freplace(RuntimeString* s, RuntimeString* from, RuntimeString* to);
RuntimeString* _fstring(RuntimeString* s, int repeat);
int _flen(RuntimeString* s);

/* 2D graphics commands */
void _fgraphics(int width, int height, int depth, int mode);
int _ffrontbuffer(void);
int _fbackbuffer(void);
void _fsetbuffer(int buffer);
void _fflip(int vwait);
void _fcls(void);
void _fclscolor(int red, int green, int blue);
void _fcolor(int red, int green, int blue);
void _fline(int x1, int y1, int x2, int y2);
void _frect(int x, int y, int width, int height, int solid);
void _ftext(int x, int y, RuntimeString* text, int centre_x, int centre_y);
int _ffontheight(void);
void _foval(int x, int y, int width, int height, int solid);
int _fsavebuffer(int buffer, RuntimeString* file);
int _freadpixel(int x, int y, int buffer);
int _fgraphicswidth(void);

/* input commands */
int _fkeydown(int key);
int _fkeyhit(int key);
int _fmousex(void);
int _fmousey(void);
int _fmousedown(int button);
int _fmousehit(int button);

/* audio commands */
int _floadsound(RuntimeString* filename);
void _ffreesound(int sound);
void _fsoundvolume(int sound, float volume);
void _fsoundpan(int sound, float pan);
int _fplaysound(int sound);
int _fplaycdtrack(int track, int mode);
int _fchannelplaying(int channel);

/* stream, file, bank and socket commands */
int _feof(int stream);
int _freadint(int stream);
float _freadfloat(int stream);
RuntimeString* _freadstring(int stream);
void _fwriteint(int stream, int value);
void _fwritefloat(int stream, float value);
void _fwritestring(int stream, RuntimeString* string);
int _fwritefile(RuntimeString* filename);
int _freadfile(RuntimeString* filename);
void _fclosefile(int file_stream);
int _ffilesize(RuntimeString* file);
int _fcreatebank(int size);
int _fpeekint(int bank, int offset);
/* Bank and stream are both plain int handles, so the compiler accepts them in the wrong order; the
   bank comes first. */
int _freadbytes(int bank, int stream, int offset, int count);
RuntimeString* _fdottedip(int ip);
int _fcreateudpstream(int port);
void _fsendudpmsg(int udp_stream, int dest_ip, int dest_port);
int _frecvudpmsg(int udp_stream);
void _fudptimeouts(int recv_timeout);

/* image, movie and console commands */
int _fcreateimage(int width, int height, int frames);
int _fimagebuffer(int image, int frame);
void _fdrawimage(int image, int x, int y, int frame);
void _fmidhandle(int image);
int _fimagesoverlap(int image1, int x1, int y1, int image2, int x2, int y2);
/* Unlike _fimagesoverlap, this takes a frame after each position, as the fourth and eighth
   arguments, so a call cannot be switched between the two by name alone. */
int _fimagescollide(int image1, int x1, int y1, int frame1, int image2, int x2, int y2, int frame2);
int _fsaveimage(int image, RuntimeString* bmpfile, int frame);
void _frotateimage(int image, float angle);
int _fimagewidth(int image);
int _fimageheight(int image);
void _ffreeimage(int image);
int _fopenmovie(RuntimeString* file);
int _fdrawmovie(int movie, int x, int y, int w, int h);
int _fmoviewidth(int movie);
int _fmovieheight(int movie);
int _fmovieplaying(int movie);
void _fclosemovie(int movie);
void _fwrite(RuntimeString* string);
void _fprint(RuntimeString* string);
void _flocate(int x, int y);

#endif
