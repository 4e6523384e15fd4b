// How the interpreter reaches files on the board: import looks modules up and reads their source
// through the virtual file system (the drive and whatever a program mounted), and the supervisor
// finds its programs the same way.
//
// The core carries weak defaults of the two import hooks; the supervisor's program lookup below is
// what brings this file into the link, so its definitions replace them.
#include "supervisor/shared/interpreter_files.h"

#include "extmod/vfs.h"
#include "extmod/vfs_reader.h"
#include "py/builtin.h"
#include "py/lexer.h"

static_assert((int)QK_VFS_STAT_NO_EXIST == (int)QK_IMPORT_STAT_NO_EXIST &&
                  (int)QK_VFS_STAT_DIR == (int)QK_IMPORT_STAT_DIR && (int)QK_VFS_STAT_FILE == (int)QK_IMPORT_STAT_FILE,
              "the file system answers import's stat directly");

qk_import_stat_t qk_import_stat(const char *path) {
    return (qk_import_stat_t)qk_vfs_import_stat(path);
}

void qk_import_reader_new(qk_reader_t *reader, qstr filename) {
    qk_reader_new_file(reader, qstr_str(filename));
}

bool supervisor_program_file_exists(const char *name) {
    return qk_vfs_import_stat(name) == QK_VFS_STAT_FILE;
}
