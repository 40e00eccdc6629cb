#pragma once
// The program's log: one file, Log.txt, in the working folder, written through the functions of
// core/log_writer.h.
// Any thread (see core/log_writer.h).

#include "core/log_writer.h"

// Keeps the three previous logs as generations (Log0.txt, Log00.txt, Log000.txt), opens Log.txt in the
// working folder (truncating) and writes the header line. Throws std::runtime_error
// "Failed to write file Log.txt" when the file cannot be opened.
void gf_openLogFile();
