// File operations for the workflows (the web workflow's file API): each resolves its path to a
// mount, takes the file-system lock around the change, and returns a FAT result code.
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"

// FR_NO_PATH when a path is on no supported mount (or, for a move, the two are on different
// mounts); FR_WRITE_PROTECTED when the lock is held by another writer.
fat_result_t supervisor_workflow_move(const char *old_path, const char *new_path);
// FR_EXIST when the directory exists (the mount's root included).
fat_result_t supervisor_workflow_mkdir(uint64_t mtime_ns, const char *path);
// Makes each missing parent from the left, then the directory; an existing parent is fine. The
// path is cut and restored in place while it works. Returns the result for the last component.
fat_result_t supervisor_workflow_mkdir_parents(uint64_t mtime_ns, char *path);
// A file is removed; a directory is emptied depth-first and then removed.
fat_result_t supervisor_workflow_delete_recursive(const char *path);
// Empties a directory depth-first. FR_INT_ERR when the machine stack nears its limit, instead of
// overflowing on a deep tree.
fat_result_t supervisor_workflow_delete_directory_contents(fs_user_mount_t *mount, const char *path);
