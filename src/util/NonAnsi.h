// Small C-style text and number routines the host C library lacks: path
// splitting, ASCII case conversion and comparison, natural-order comparison,
// reversal and replacement in place, integer-to-text in any radix, BCD
// conversion and byte-pair swapping. Case changes touch only the ASCII
// letters; bytes 0x80 and above never change.
#pragma once

// Splits a path into drive ("X:" when the second character is a colon,
// whatever the first), directory (up to and including the last '/' or
// '\'), name and extension (from the last dot after the directory). Each
// output except the drive (3 bytes) needs 256 bytes; parts are cut to 255
// bytes. A null output skips that part.
void _splitpath(const char *path, char *drive, char *dir, char *name, char *ext);

char *_strlwr(char *s);
char *_strupr(char *s);
// Compares with both sides folded to lower case, bytes taken as unsigned;
// the difference of the first pair of folded bytes that differ.
int _stricmp(const char *a, const char *b);
int _strcmpi(const char *a, const char *b);
// The same over at most n bytes; 0 when n is 0.
int strnicmp(const char *a, const char *b, int n);

// Natural order: runs of digits compare by value (runs that begin with a
// zero compare digit by digit, left-aligned), white space is skipped.
int strnatcmp(const char *a, const char *b);
int strnatcasecmp(const char *a, const char *b);
int strnatcmp0(const char *a, const char *b, int foldCase);

char *_strrev(char *s);
// Replaces the first occurrence of find in s (a buffer of size bytes) by
// repl. s itself when find does not occur; null, with s unchanged, when
// the result and its terminator would not fit; otherwise the byte after
// the inserted text, from which a further call replaces the next one.
char *strrepl(char *s, unsigned long size, const char *find, const char *repl);

// Integer to text in radix 2 to 36 (lower-case digits). Only the signed
// forms in radix 10 write a minus sign; other radixes show the bits as
// unsigned. buf must hold the digits, a sign and the terminator. An
// unusable radix gives an empty text.
char *_itoa(int v, char *buf, int radix);
char *_ltoa(long v, char *buf, int radix);
char *_ultoa(unsigned long v, char *buf, int radix);
char *_i64toa(long long v, char *buf, int radix);
char *_ui64toa(unsigned long long v, char *buf, int radix);

// 0..99 to two BCD digits, and back.
unsigned char BinToBCD(unsigned char v);
unsigned char BCDToBin(unsigned char v);

// Copies n bytes with the two bytes of every pair exchanged; a last odd
// byte is not copied. src and dst may be the same buffer.
void _swab(char *src, char *dst, int n);
