/*
  Reading records of the encrypted login-path file.  Not part of the
  loader's interface: the loader's line reader calls it for login-path files.
*/
#ifndef ZQ_LOGIN_FILE_INCLUDED
#define ZQ_LOGIN_FILE_INCLUDED

#include <cstddef>
#include <cstdio>

/*
  Reads and decrypts the next record of a login-path file into buffer (size
  bytes with the NUL); at read position 0 the file key is read first.
  Stores the plaintext length into *length.  Returns false at the end of the
  file and at the first truncated, overlong or undecryptable record.
*/
bool read_login_file_line(char *buffer, size_t size, FILE *file,
                          size_t *length);

#endif  // ZQ_LOGIN_FILE_INCLUDED
