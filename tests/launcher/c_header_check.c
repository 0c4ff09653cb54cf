/* The launcher's record header must build as plain C with strict warnings (C99 and C11). */
#include <lumen/launcher/progress_record.h>

int lumen_progress_record_size(void);

int lumen_progress_record_size(void) {
    LumenProgressRecord r = {LUMEN_PROGRESS_KIND, 0, 0, 0, {0}};
    return (int)sizeof r + (int)r.kind - LUMEN_PROGRESS_KIND;
}
