/* The launcher's record header must build as plain C with strict warnings (C99 and C11). */
#include <lumen/launcher/progress_record.h>

int lumen_progress_record_size(void);

int lumen_progress_record_size(void) {
    LumenProgressRecord r = {LUMEN_PROGRESS_KIND, 0, 0, 0, {0}};
    const char* variable = LUMEN_BACKGROUND_TEST_VARIABLE;
    const char* title = LUMEN_WINDOW_TITLE;
    const char* reportClose = LUMEN_REPORT_CLOSE_VARIABLE;
    const char* reportValue = LUMEN_REPORT_CLOSE_VALUE;
    unsigned char request[LUMEN_CLOSE_REQUEST_SIZE] = {LUMEN_CLOSE_REQUEST_BYTE};
    return (int)sizeof r + (int)r.kind - LUMEN_PROGRESS_KIND + LUMEN_PROGRESS_CHANNEL_FD +
           (int)(variable[0] != '\0') + (int)(title[0] != '\0') + (int)(reportClose[0] != '\0') +
           (int)(reportValue[0] != '\0') + (int)request[0];
}
