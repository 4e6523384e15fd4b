// The `errno` module: the error numbers (Linux numbering, as the board's system calls report them)
// and `errorcode`, the map from number to name.
//
// The texts OSError prints for "[Errno %d] %s" live with the exception printing (py/objexcept.cpp).
#include "extmod/modules.h"
#include "py/obj.h"

// Maps each error number to the interned name of its constant, in ascending order of number, so
// errorcode[2] gives the name ENOENT. Each pair must agree with the name-to-number entries in the
// module table below, so a number added or changed here must be added or changed there as well.
// The dictionary that follows points straight at this constant array rather than copying it.
static const qk_rom_map_elem_t errno_errorcode_table[] = {
    {QK_ROM_INT(1), QK_ROM_QSTR(QK_QSTR_EPERM)},
    {QK_ROM_INT(2), QK_ROM_QSTR(QK_QSTR_ENOENT)},
    {QK_ROM_INT(5), QK_ROM_QSTR(QK_QSTR_EIO)},
    {QK_ROM_INT(9), QK_ROM_QSTR(QK_QSTR_EBADF)},
    {QK_ROM_INT(11), QK_ROM_QSTR(QK_QSTR_EAGAIN)},
    {QK_ROM_INT(12), QK_ROM_QSTR(QK_QSTR_ENOMEM)},
    {QK_ROM_INT(13), QK_ROM_QSTR(QK_QSTR_EACCES)},
    {QK_ROM_INT(16), QK_ROM_QSTR(QK_QSTR_EBUSY)},
    {QK_ROM_INT(17), QK_ROM_QSTR(QK_QSTR_EEXIST)},
    {QK_ROM_INT(19), QK_ROM_QSTR(QK_QSTR_ENODEV)},
    {QK_ROM_INT(20), QK_ROM_QSTR(QK_QSTR_ENOTDIR)},
    {QK_ROM_INT(21), QK_ROM_QSTR(QK_QSTR_EISDIR)},
    {QK_ROM_INT(22), QK_ROM_QSTR(QK_QSTR_EINVAL)},
    {QK_ROM_INT(24), QK_ROM_QSTR(QK_QSTR_EMFILE)},
    {QK_ROM_INT(28), QK_ROM_QSTR(QK_QSTR_ENOSPC)},
    {QK_ROM_INT(30), QK_ROM_QSTR(QK_QSTR_EROFS)},
    {QK_ROM_INT(34), QK_ROM_QSTR(QK_QSTR_ERANGE)},
    {QK_ROM_INT(61), QK_ROM_QSTR(QK_QSTR_ENODATA)},
    {QK_ROM_INT(95), QK_ROM_QSTR(QK_QSTR_EOPNOTSUPP)},
    {QK_ROM_INT(98), QK_ROM_QSTR(QK_QSTR_EADDRINUSE)},
    {QK_ROM_INT(103), QK_ROM_QSTR(QK_QSTR_ECONNABORTED)},
    {QK_ROM_INT(104), QK_ROM_QSTR(QK_QSTR_ECONNRESET)},
    {QK_ROM_INT(105), QK_ROM_QSTR(QK_QSTR_ENOBUFS)},
    {QK_ROM_INT(107), QK_ROM_QSTR(QK_QSTR_ENOTCONN)},
    {QK_ROM_INT(110), QK_ROM_QSTR(QK_QSTR_ETIMEDOUT)},
    {QK_ROM_INT(111), QK_ROM_QSTR(QK_QSTR_ECONNREFUSED)},
    {QK_ROM_INT(113), QK_ROM_QSTR(QK_QSTR_EHOSTUNREACH)},
    {QK_ROM_INT(114), QK_ROM_QSTR(QK_QSTR_EALREADY)},
    {QK_ROM_INT(115), QK_ROM_QSTR(QK_QSTR_EINPROGRESS)},
};
// Keys are integers: an ordered table searched by value, not an all-names map.
static const qk_obj_dict_t errno_errorcode_dict = {{&qk_type_dict},
                                                   {0, 1, 1, QK_ARRAY_SIZE(errno_errorcode_table),
                                                    QK_ARRAY_SIZE(errno_errorcode_table),
                                                    (qk_map_elem_t *)(qk_rom_map_elem_t *)errno_errorcode_table}};

// Module attributes looked up by name: __name__, the errorcode dictionary, then each error name
// with its number. The names list the same 29 numbers, in the same order, as the errorcode table.
// This keeps the two views consistent: errno.ENOENT is 2, and errorcode[errno.ENOENT] gives the
// name ENOENT back.
static const qk_rom_map_elem_t errno_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_errno)},
    {QK_ROM_QSTR(QK_QSTR_errorcode), QK_ROM_PTR(&errno_errorcode_dict)},
    {QK_ROM_QSTR(QK_QSTR_EPERM), QK_ROM_INT(1)},
    {QK_ROM_QSTR(QK_QSTR_ENOENT), QK_ROM_INT(2)},
    {QK_ROM_QSTR(QK_QSTR_EIO), QK_ROM_INT(5)},
    {QK_ROM_QSTR(QK_QSTR_EBADF), QK_ROM_INT(9)},
    {QK_ROM_QSTR(QK_QSTR_EAGAIN), QK_ROM_INT(11)},
    {QK_ROM_QSTR(QK_QSTR_ENOMEM), QK_ROM_INT(12)},
    {QK_ROM_QSTR(QK_QSTR_EACCES), QK_ROM_INT(13)},
    {QK_ROM_QSTR(QK_QSTR_EBUSY), QK_ROM_INT(16)},
    {QK_ROM_QSTR(QK_QSTR_EEXIST), QK_ROM_INT(17)},
    {QK_ROM_QSTR(QK_QSTR_ENODEV), QK_ROM_INT(19)},
    {QK_ROM_QSTR(QK_QSTR_ENOTDIR), QK_ROM_INT(20)},
    {QK_ROM_QSTR(QK_QSTR_EISDIR), QK_ROM_INT(21)},
    {QK_ROM_QSTR(QK_QSTR_EINVAL), QK_ROM_INT(22)},
    {QK_ROM_QSTR(QK_QSTR_EMFILE), QK_ROM_INT(24)},
    {QK_ROM_QSTR(QK_QSTR_ENOSPC), QK_ROM_INT(28)},
    {QK_ROM_QSTR(QK_QSTR_EROFS), QK_ROM_INT(30)},
    {QK_ROM_QSTR(QK_QSTR_ERANGE), QK_ROM_INT(34)},
    {QK_ROM_QSTR(QK_QSTR_ENODATA), QK_ROM_INT(61)},
    {QK_ROM_QSTR(QK_QSTR_EOPNOTSUPP), QK_ROM_INT(95)},
    {QK_ROM_QSTR(QK_QSTR_EADDRINUSE), QK_ROM_INT(98)},
    {QK_ROM_QSTR(QK_QSTR_ECONNABORTED), QK_ROM_INT(103)},
    {QK_ROM_QSTR(QK_QSTR_ECONNRESET), QK_ROM_INT(104)},
    {QK_ROM_QSTR(QK_QSTR_ENOBUFS), QK_ROM_INT(105)},
    {QK_ROM_QSTR(QK_QSTR_ENOTCONN), QK_ROM_INT(107)},
    {QK_ROM_QSTR(QK_QSTR_ETIMEDOUT), QK_ROM_INT(110)},
    {QK_ROM_QSTR(QK_QSTR_ECONNREFUSED), QK_ROM_INT(111)},
    {QK_ROM_QSTR(QK_QSTR_EHOSTUNREACH), QK_ROM_INT(113)},
    {QK_ROM_QSTR(QK_QSTR_EALREADY), QK_ROM_INT(114)},
    {QK_ROM_QSTR(QK_QSTR_EINPROGRESS), QK_ROM_INT(115)},
};
// Wraps the table into the constant dictionary that serves as the module's namespace. It is
// static, so only the module object below refers to it by name.
static QK_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);

// The module object is the only definition in this file with external linkage, so it is the name
// other files use to reach the module.
QK_DEFINE_CONST_MODULE(qk_module_errno, errno_module_globals);
