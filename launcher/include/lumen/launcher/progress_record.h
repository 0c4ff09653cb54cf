/* The record a launcher sends to the startup window over descriptor 3, as plain C (C99 or later,
 * or C++), for launchers written in any language that can lay out a struct. One record per
 * sequenced packet; integers in the host's byte order; the text is ISO 8859-1, not terminated.
 * This is the one definition of the record and of the terms below: the window is built from it
 * too, so both ends always read the same layout. C++ calls it lumen::ProgressMessage (below).
 *   LumenProgressRecord r = {LUMEN_PROGRESS_KIND, 0, 3, 10, {0}};  send(fd, &r, sizeof r, 0); */
#ifndef LUMEN_LAUNCHER_PROGRESS_RECORD_H
#define LUMEN_LAUNCHER_PROGRESS_RECORD_H

#include <stddef.h>
#include <stdint.h>

#define LUMEN_PROGRESS_RECORD_SIZE 280   /* bytes; a shorter message is ignored by the window, a
                                            longer one is judged on its first 280 bytes */
#define LUMEN_PROGRESS_KIND 1            /* the only record type the window accepts */
#define LUMEN_PROGRESS_MAX_TEXT 256      /* bytes of `text` that can count */
#define LUMEN_PROGRESS_CHANNEL_FD 3      /* the descriptor the window reads its records from */
#define LUMEN_BACKGROUND_TEST_VARIABLE "MARLIN_PORT_BACKGROUND_TEST" /* "1": keep the window hidden */
#define LUMEN_WINDOW_TITLE "Lumen Wayfarers: Remastered" /* the title the window gives the display system */

/* Close requests, for a launcher that asks to hear of them. The channel is one-way unless the
 * launcher sets LUMEN_REPORT_CLOSE_VARIABLE to exactly LUMEN_REPORT_CLOSE_VALUE in the window's
 * environment. Then, each time the user asks to close the window (its close button, the window
 * menu), the window sends one message the other way, window to launcher: the one byte
 * LUMEN_CLOSE_REQUEST_BYTE (LUMEN_CLOSE_REQUEST_SIZE bytes, so that a stream socket cannot split
 * it), without blocking and without SIGPIPE. A message that finds no room, or a launcher end
 * already closed, is dropped; requests that come quickly may arrive as one. The window still only
 * hides, and still ends only when the launcher closes its end: what a close request means is the
 * launcher's to decide. With the variable unset or set to anything else, the window never writes
 * to the channel. */
#define LUMEN_REPORT_CLOSE_VARIABLE "LUMEN_STARTUP_REPORT_CLOSE"
#define LUMEN_REPORT_CLOSE_VALUE "1"
#define LUMEN_CLOSE_REQUEST_SIZE 1       /* bytes in a close request */
#define LUMEN_CLOSE_REQUEST_BYTE 0x43    /* its one byte, 'C' */

typedef struct LumenProgressRecord {
    uint32_t kind;          /* LUMEN_PROGRESS_KIND; any other value makes the window drop the record */
    uint32_t textLength;    /* meaningful bytes of `text`, 0 .. LUMEN_PROGRESS_MAX_TEXT; more: dropped */
    uint64_t completed;     /* work done, in the sender's units; values above `total` fill the bar */
    uint64_t total;         /* all work, same units; 0 = unknown amount (the bar slides) */
    unsigned char text[LUMEN_PROGRESS_MAX_TEXT]; /* status line, one ISO 8859-1 byte per character */
} LumenProgressRecord;

#if defined(__cplusplus)
static_assert(sizeof(LumenProgressRecord) == LUMEN_PROGRESS_RECORD_SIZE, "the record is 280 bytes");
static_assert(offsetof(LumenProgressRecord, kind) == 0, "kind at offset 0");
static_assert(offsetof(LumenProgressRecord, textLength) == 4, "textLength at offset 4");
static_assert(offsetof(LumenProgressRecord, completed) == 8, "completed at offset 8");
static_assert(offsetof(LumenProgressRecord, total) == 16, "total at offset 16");
static_assert(offsetof(LumenProgressRecord, text) == 24, "text at offset 24");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(LumenProgressRecord) == LUMEN_PROGRESS_RECORD_SIZE, "the record is 280 bytes");
_Static_assert(offsetof(LumenProgressRecord, text) == 24, "text at offset 24");
#else
/* C99 has no static assertion: an array of negative size stops the build instead. */
typedef char lumen_progress_record_size_check[
    (sizeof(LumenProgressRecord) == LUMEN_PROGRESS_RECORD_SIZE &&
     offsetof(LumenProgressRecord, text) == 24) ? 1 : -1];
#endif

#if defined(__cplusplus)
namespace lumen {
/* The record's one name in C++, in the window and in the launcher kit alike. */
using ProgressMessage = LumenProgressRecord;
}  /* namespace lumen */
#endif

#endif /* LUMEN_LAUNCHER_PROGRESS_RECORD_H */
