# errno: the numbers, the errorcode table, and how OSError prints an errno.
import errno

names = ["EPERM", "ENOENT", "EIO", "EBADF", "EAGAIN", "ENOMEM", "EACCES", "EEXIST", "ENODEV", "EISDIR",
         "EINVAL", "ENOSPC", "EROFS", "EOPNOTSUPP", "ENOTDIR", "ETIMEDOUT", "ECONNRESET", "EINPROGRESS",
         "EALREADY", "ECONNREFUSED", "ECONNABORTED", "EHOSTUNREACH", "EADDRINUSE", "ENOTCONN", "ENOBUFS"]
for n in names:
    v = getattr(errno, n)
    print(n, v, errno.errorcode[v])

# OSError with an errno prints the number and its text (the board's own texts); a second argument
# follows the text, and a number without a text prints alone.
for n in ("ENOENT", "EEXIST", "EACCES", "EISDIR", "ENOSPC", "EROFS", "EINVAL"):
    e = OSError(getattr(errno, n))
    print(e.errno == getattr(errno, n), e.args, repr(str(e)))
try:
    raise OSError(errno.ENOENT)
except OSError as e:
    print(e.errno, e.args[0] == errno.ENOENT)
print(repr(str(OSError(errno.EIO, "custom text"))), repr(str(OSError(9999))), repr(str(OSError("plain"))))
