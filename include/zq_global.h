/*
  Base types shared by every library of the project.

  zq_bool is a one-byte boolean; a function that returns it returns false on
  success and true on failure.  zqf is the flags word of the runtime library
  (a signed 32-bit bit set).  The bits that several layers share (reporting,
  exit on error, zero fill, the message flags) are defined here; bits that
  only one family of functions reads are defined beside those functions
  (file bits in zq_file.h, arena bits in zq_alloc.h).  The fixed-width names
  below are the ones the record layouts use.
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

// Bits of the flags word that the allocator, the file layer and the message
// layer read alike.
constexpr zqf ZQ_FLAGS_NONE = 0;
constexpr zqf ZQ_EXIT_ON_ERROR = 8;   // allocation failure ends the process (status 1)
constexpr zqf ZQ_REPORT_ERROR = 16;   // a failure is reported through zq_error
constexpr zqf ZQ_ZERO_FILL = 32;      // new memory is zeroed

// Message flags of zq_error and the message hooks.
constexpr zqf ZQ_ERR_BELL = 4;        // the standard-error writer rings first
constexpr zqf ZQ_ERR_LOG = 64;        // the message belongs in an error log
constexpr zqf ZQ_ERR_FATAL = 1024;    // the error is fatal
// Message flags travel in the same word as the shared bits (the arena asks
// the allocator for ZQ_REPORT_ERROR | ZQ_ERR_FATAL), so the two sets are
// apart.
static_assert(((ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR | ZQ_ZERO_FILL) &
               (ZQ_ERR_BELL | ZQ_ERR_LOG | ZQ_ERR_FATAL)) == 0);

// Paths are handled in buffers of this size (at most 511 characters + NUL);
// one component of a path is at most FN_LEN - 1 characters.
constexpr size_t FN_REFLEN = 512;
constexpr size_t FN_LEN = 256;
constexpr char FN_LIBCHAR = '/';      // directory separator
constexpr char FN_HOMELIB = '~';      // leading home-directory mark
constexpr char FN_CURLIB = '.';       // the current directory
constexpr char FN_EXTCHAR = '.';      // starts an extension
constexpr const char *FN_PARENTDIR = "..";

#endif  // ZQ_GLOBAL_INCLUDED
