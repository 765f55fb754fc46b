/*
  Base types shared by every library of the project.

  zq_bool is a one-byte boolean; a function that returns it returns false on
  success and true on failure.  zqf is the flags word of the runtime library
  (a signed 32-bit bit set; the bits are defined by the functions that read
  them).  The fixed-width names below are the ones the record layouts use.
*/
#ifndef ZQ_GLOBAL_INCLUDED
#define ZQ_GLOBAL_INCLUDED

#include <cstddef>
#include <cstdint>

typedef char zq_bool;
typedef int32_t zqf;

typedef unsigned char uchar;
typedef unsigned short ushort;
typedef unsigned int uint;
typedef unsigned long ulong;
typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef long long longlong;
typedef unsigned long long ulonglong;

typedef int File;                 // a file descriptor of the runtime's file layer
typedef uint32_t PSI_memory_key;  // purpose of an allocation, for instrumentation

// Paths are handled in buffers of this size.
constexpr size_t FN_REFLEN = 512;

#endif  // ZQ_GLOBAL_INCLUDED
