// How the interpreter and the supervisor reach files on the board (see interpreter_files.cpp).
#pragma once

// Whether `name` (relative to the current directory) is a regular file of a mounted volume.
bool supervisor_program_file_exists(const char *name);
