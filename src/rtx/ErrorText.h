// The system-wide status codes: 0 is success, every other value names one
// failure. Their texts appear in the debug log, on the LCD and in dialogs.
#pragma once

// The text of a status code; never null ("Unknown error code" for a code
// without one).
const char *ErrorText(int code);
// Prints "context: text" (context "ERROR" when null); nothing for code 0.
void PrintError(int code, const char *context);
// True for the archiver's FTP failures (codes 66 to 71).
bool IsFTPError(int code);
