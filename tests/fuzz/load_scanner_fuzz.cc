/*
  Fuzz target of the loader's statement scanner.  The first input byte
  picks the character set the script starts in and the size of the pieces
  the reader hands out; the rest is the script.  Every statement the
  scanner gives must be bytes of the script, in script order, on a line
  the script has: the scanner never gives what it was not given.  The cut
  of a parallel load is fed the same statements, so that its reading of
  their words meets the same inputs.
*/
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "load_cut.h"
#include "load_scanner.h"

namespace {

const char *const CHARSETS[] = {"utf8", "latin1", "sjis", "cp932", "big5",
                                "gbk",  "gb18030", "ujis", "binary", "utf8mb4"};

struct Input {
  const uint8_t *data;
  size_t size, at, piece;
};

ssize_t read_piece(void *context, char *to, size_t size) {
  auto *input = static_cast<Input *>(context);
  size_t count = input->size - input->at;
  if (count > input->piece) count = input->piece;
  if (count > size) count = size;
  memcpy(to, input->data + input->at, count);
  input->at += count;
  return static_cast<ssize_t>(count);
}

const LOAD_CUT_SINK IDLE_SINK = {
    [](void *, const LOAD_STATEMENT &, bool) { return 0; },
    [](void *, const char *, const char *) { return 0; },
    [](void *, const LOAD_STATEMENT &) { return 0; },
    [](void *) { return 0; },
    [](void *, const char *) { return 0; },
    nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const char *charset = CHARSETS[data[0] % (sizeof(CHARSETS) / sizeof(CHARSETS[0]))];
  static const size_t PIECES[] = {1, 2, 3, 5, 64, 4096, 1 << 16};
  Input input{data + 1, size - 1, 0, PIECES[(data[0] >> 4) % 7]};
  const CHARSET_INFO *cs = get_charset_by_csname(charset, CS_STATE_PRIMARY, 0);
  if (!cs) abort();
  LOAD_SCANNER *scanner = load_scanner_open({read_piece, &input}, cs);
  if (!scanner) return 0;
  LoadCut cut(IDLE_SINK);
  const char *script = reinterpret_cast<const char *>(input.data);
  size_t lines = 1;
  for (size_t i = 0; i < input.size; i++) lines += script[i] == '\n';
  size_t after = 0;  // statements come in script order
  LOAD_STATEMENT statement;
  while (load_scanner_next(scanner, &statement) == LOAD_SCAN_STATEMENT) {
    if (statement.length == 0 || statement.length > input.size || statement.line < 1 ||
        statement.line > lines)
      abort();
    const void *found = memmem(script + after, input.size - after, statement.text,
                               statement.length);
    if (!found) abort();
    after = static_cast<size_t>(static_cast<const char *>(found) - script) + statement.length;
    if (load_scanner_offset(scanner) > input.size) abort();
    cut.feed(statement, load_scanner_charset(scanner));
  }
  cut.finish();
  load_scanner_close(scanner);
  return 0;
}
