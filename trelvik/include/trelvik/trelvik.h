// trelvik: the EPS die-cut file chooser, a shared library with one export.
//
// TrelvikSetup shows "Setup Die Cut EPS File Dialog" with the current path; its "..." button
// (and Enter) opens the file-open dialog for EPS files. `path` is a zero-terminated buffer of
// at least 260 characters holding the current path; on a chosen file it receives that path
// and the result is true; otherwise (Cancel, Escape, closing) the buffer is left as it was
// and the result is false. The library starts the window toolkit itself when the calling
// program has not.
#pragma once

extern "C" bool TrelvikSetup(char* path);
