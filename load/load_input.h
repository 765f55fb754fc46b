/*
  The script a load reads: a file or standard input, plain or compressed
  with gzip or zstd.  The kind is told by the first bytes, not by the name,
  so a compressed script arriving through a pipe is read as well; it is
  decompressed in fixed buffers as the scanner asks for more.  An XML dump
  is recognised and refused: it holds no statements.
*/
#ifndef LOAD_INPUT_INCLUDED
#define LOAD_INPUT_INCLUDED

#include "load_scanner.h"

struct LOAD_INPUT;

// Opens `name` ("-" for standard input).  Returns the input, or null after
// printing why it cannot be read (missing, unreadable).  An XML dump is
// refused by the reader, at its first bytes.
LOAD_INPUT *load_input_open(const char *name);

// The scanner's reader of the input.
LOAD_READER load_input_reader(LOAD_INPUT *input);

// After the reader failed: why, as a message without the file's name.
const char *load_input_error(const LOAD_INPUT *input);

// The name messages show for the input ("-" shows as "stdin").
const char *load_input_name(const LOAD_INPUT *input);

// Closes the input (standard input stays open).
void load_input_close(LOAD_INPUT *input);

#endif  // LOAD_INPUT_INCLUDED
