"""Files and volumes from programs on the board: file objects and os operations on the CANOPY drive
checked against the host's FAT tools, os.getenv over settings.toml, a volume on a block device that
the program makes itself, and the drive handed to the host side by the start-up script."""

import board
import drive
import runner
from drive import TITLE, Drive, program_output, tool

DONE = '\r\nCode done running.\r\n'


def crlf(text):
    return text.replace('\n', '\r\n')


FILE_PROGRAM = '''\
with open("/host.txt") as f:
    print(repr(f.readline()), f.tell())
    print([line for line in f])
    print(repr(f.readline()), repr(f.read()))
    f.seek(0)
    print(repr(f.read(5)))
try:
    f.read()
except ValueError as e:
    print("closed:", e)
with open("/host.txt", "a") as f:
    print(f.tell())
    f.write("appended\\n")
with open("/host.bin", "r+b") as f:
    data = f.read()
    print(type(data).__name__, len(data), data[:3])
    f.seek(-2, 2)
    print(f.tell(), f.read())
    f.seek(2)
    f.write(b"XY")
    print(f.seek(0, 1), f.tell())
with open("/new.txt", "w") as f:
    print(f.write("h\\u00e9llo\\n"), f.write("w\\u00f6rld\\n"))
with open("/new.txt", "rb") as f:
    print(f.read())
with open("/new.txt") as f:
    print(f.read(3), f.readlines())
with open("/once.txt", "x") as f:
    f.write("once")
try:
    open("/once.txt", "x")
except OSError as e:
    print("x:", e.errno)
for mode in ("rw", "r++", "rz", ""):
    try:
        open("/new.txt", mode)
    except ValueError as e:
        print(repr(mode), e)
try:
    open("/missing.txt")
except OSError as e:
    print(e)
with open("/printed.txt", "w") as f:
    print("hello", 42, file=f)
    print("second", file=f, end="!")
import json
with open("/data.json", "w") as f:
    json.dump({"a": [1, 2]}, f)
with open("/data.json") as f:
    print(json.load(f))
# More files than the volume can have open at once, each left for the collector to close.
total = 0
for i in range(24):
    with open("/n%d.txt" % i, "w") as f:
        f.write(str(i))
for i in range(24):
    f = open("/n%d.txt" % i)
    total += int(f.read())
print("unclosed readers:", total)
log = open("/log.txt", "w")
log.write("still open\\n")
log.flush()
print("flushed")
while True:
    pass
'''

FILE_EXPECTED = crlf('''\
code.py output:
'one\\n' 4
['two\\n', 'three\\n']
'' ''
'one\\nt'
closed: I/O operation on closed file
14
bytes 10 b'\\x00\\x01\\x02'
8 b'\\x08\\t'
4 4
6 6
b'h\\xc3\\xa9llo\\nw\\xc3\\xb6rld\\n'
h\u00e9l ['lo\\n', 'w\u00f6rld\\n']
x: 17
'rw' Invalid mode
'r++' Invalid mode
'rz' Invalid mode
'' Invalid mode
[Errno 2] No such file/directory: /missing.txt
{'a': [1, 2]}
unclosed readers: 276
flushed
''')


def test_file_objects_round_trip_with_the_host_tools():
    files = {'/host.txt': 'one\ntwo\nthree\n', '/host.bin': bytes(range(10)), '/code.py': FILE_PROGRAM}
    with Drive(files) as d:
        with d.boot() as b:
            end = b.out.wait_for('flushed\r\n')
            # The program still holds the file open: what it flushed is on the flash image.
            assert d.get('/log.txt') == b'still open\n'
            out = program_output(b.out.data[:end].decode())
        assert out == FILE_EXPECTED, out
        assert d.get('/host.txt') == b'one\ntwo\nthree\nappended\n'
        assert d.get('/host.bin') == b'\x00\x01XY' + bytes(range(4, 10))
        assert d.get('/new.txt') == 'h\u00e9llo\nw\u00f6rld\n'.encode()
        assert d.get('/once.txt') == b'once'
        assert d.get('/printed.txt') == b'hello 42\nsecond!'
        assert d.get('/data.json') == b'{"a": [1, 2]}'
        assert d.get('/missing.txt') is None


OS_PROGRAM = '''\
import os
print(sorted(os.listdir("/")) == sorted(os.listdir()), "code.py" in os.listdir("/"))
print(os.stat("/"))
print(os.stat("/from_host.txt")[0], os.stat("/from_host.txt")[6], os.stat("/lib")[0])
os.mkdir("/made")
os.chdir("/made")
print(os.getcwd())
with open("rel.txt", "w") as f:
    f.write("relative\\n")
os.mkdir("inner")
os.chdir("inner")
print(os.getcwd())
os.chdir("..")
print(os.getcwd(), sorted(os.listdir()), sorted(e[:2] for e in os.ilistdir()))
os.rmdir("inner")
os.chdir("/")
os.rename("/made/rel.txt", "/made/kept.txt")
os.rename("/from_host.txt", "/made/replaced.txt")
os.remove("/to_remove.txt")
for name, bad in (("mkdir /", lambda: os.mkdir("/")), ("mkdir made", lambda: os.mkdir("/made")),
                  ("rmdir file", lambda: os.rmdir("/code.py")), ("remove dir", lambda: os.remove("/made")),
                  ("rmdir full", lambda: os.rmdir("/made")), ("stat", lambda: os.stat("/nothing")),
                  ("chdir", lambda: os.chdir("/nothing"))):
    try:
        bad()
    except OSError as e:
        print(name, e.errno)
bsize, frsize, blocks, bfree, bavail, files, ffree, favail, flag, namemax = os.statvfs("/")
print(bsize == frsize, bsize % 512, bfree == bavail, 0 < bfree < blocks, namemax)
r = os.urandom(16)
print(type(r).__name__, len(r), os.urandom(0), r != os.urandom(16))
u = os.uname()
print(u.sysname, u[0] == u.sysname, len(u))
print(os.getenv("GREETING"), repr(os.getenv("NUMBER")), os.getenv("MISSING"), os.getenv("MISSING", 5),
      os.getenv("BROKEN", "fallback"), os.getenv("LATE"))
os.sync()
print("synced")
while True:
    pass
'''

OS_EXPECTED = crlf('''\
code.py output:
True True
(16384, 0, 0, 0, 0, 0, 0, 946684800, 946684800, 946684800)
32768 14 16384
/made
/made/inner
/made ['inner', 'rel.txt'] [('inner', 16384), ('rel.txt', 32768)]
mkdir / 17
mkdir made 17
rmdir file 20
remove dir 21
rmdir full 13
stat 2
chdir 2
True 0 True True 255
bytes 16 b'' True
zephyr True 5
caf\u00e9 '12' None 5 fallback None
synced
''')

SETTINGS = ('GREETING = "caf\\u00e9"\n'
            'NUMBER = 12  # a comment\n'
            'BROKEN = "unterminated\n'
            '[section]\n'
            'LATE = "after a table header"\n')


def test_os_operations_seen_by_the_host_tools():
    files = {'/code.py': OS_PROGRAM, '/from_host.txt': 'from the host\n', '/to_remove.txt': 'x',
             '/settings.toml': SETTINGS}
    with Drive(files) as d:
        with d.boot() as b:
            end = b.out.wait_for('synced\r\n')
            out = program_output(b.out.data[:end].decode())
            assert out == OS_EXPECTED, out
            listing = tool('mdir', '-/', '-b', '-i', d.image, '::').stdout.decode().split()
        assert sorted(listing) == ['::/boot_out.txt', '::/code.py', '::/lib/', '::/made/', '::/made/kept.txt',
                                   '::/made/replaced.txt', '::/sd/', '::/sd/placeholder.txt', '::/settings.toml'], \
            listing
        assert d.get('/made/kept.txt') == b'relative\n'
        assert d.get('/made/replaced.txt') == b'from the host\n'
        assert tool('fsck.fat', '-n', d.image, check=False).returncode == 0


BLOCK_DEVICE_PROGRAM = '''\
import os, storage
print("before", os.listdir("/sd"))

class RamDisk:
    def __init__(self, blocks, writable=True):
        self.data = bytearray(blocks * 512)
        self.blocks = blocks
        self.calls = {"read": 0, "write": 0}
        if writable:
            self.writeblocks = self._writeblocks
    def readblocks(self, n, buf):
        self.calls["read"] += 1
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def _writeblocks(self, n, buf):
        self.calls["write"] += 1
        self.data[n * 512:n * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        if op == 4:
            return self.blocks
        if op == 5:
            return 512

disk = RamDisk(256)
try:
    storage.mount(storage.VfsFat(disk), "/sd")
except OSError as e:
    print("blank:", e.errno)
try:
    storage.mount(disk, "/sd")
except TypeError as e:
    print(e)
storage.VfsFat.mkfs(disk)
vfs = storage.VfsFat(disk)
try:
    storage.mount(vfs, "/nowhere")
except RuntimeError as e:
    print(e)
storage.mount(vfs, "/sd")
try:
    storage.mount(storage.VfsFat(disk), "/sd")
except OSError as e:
    print("twice:", e.errno)
print(storage.getmount("/sd") is vfs, storage.getmount("/") is not vfs, vfs.readonly)
vfs.label = "RAMDISK"
print(vfs.label)
with open("/sd/notes.txt", "w") as f:
    f.write("first line\\nsecond line\\n")
os.mkdir("/sd/sub")
with open("/sd/sub/data.bin", "wb") as f:
    f.write(bytes(range(200)))
print(sorted(os.listdir("/sd")), os.listdir("/sd/sub"), sorted(os.ilistdir("/sd")))
with open("/sd/notes.txt") as f:
    print([line for line in f])
with open("/sd/sub/data.bin", "rb") as f:
    f.seek(100)
    print(f.read(3), f.tell())
print(os.stat("/sd/sub/data.bin")[6], os.statvfs("/sd")[0], os.statvfs("/sd")[2] < os.statvfs("/")[2])
with open("/sd/on_volume.py", "w") as f:
    f.write("import sys\\nWHERE = __file__\\n")
os.mkdir("/sd/volpkg")
with open("/sd/volpkg/__init__.py", "w") as f:
    f.write("from .part import PART\\n")
with open("/sd/volpkg/part.py", "w") as f:
    f.write("PART = 'part of a package'\\n")
import sys
sys.path.append("/sd")
import on_volume, volpkg
print(on_volume.WHERE, volpkg.PART, volpkg.__path__)
os.rename("/sd/notes.txt", "/sd/sub/moved.txt")
try:
    os.rename("/sd/sub/moved.txt", "/moved.txt")
except OSError as e:
    print("across volumes:", e.errno)
print(disk.calls["read"] > 0, disk.calls["write"] > 0)
storage.umount("/sd")
print("unmounted", os.listdir("/sd"))
vfs = storage.VfsFat(disk)
storage.mount(vfs, "/sd", readonly=True)
print(vfs.readonly, os.listdir("/sd/sub"))
try:
    open("/sd/new.txt", "w")
except OSError as e:
    print("readonly:", e.errno)
storage.umount(vfs)
rom = RamDisk(256, writable=False)
rom.data[:] = disk.data
storage.mount(storage.VfsFat(rom), "/sd")
with open("/sd/sub/moved.txt") as f:
    print(f.read().split())
for change in (lambda: open("/sd/x", "w"), lambda: os.mkdir("/sd/d"), lambda: os.remove("/sd/sub/moved.txt")):
    try:
        change()
    except OSError as e:
        print("no writeblocks:", e.errno)
print(os.listdir("/sd/sub"))
storage.umount("/")
for name, use in (("open", lambda: open("/code.py")), ("relative", lambda: open("code.py")),
                  ("listdir", lambda: os.listdir("/")), ("mkdir", lambda: os.mkdir("/x"))):
    try:
        use()
    except OSError as e:
        print("no drive:", name, e.errno)
print(sorted(os.listdir("/sd")), os.getcwd())
try:
    import helper
except ImportError as e:
    print(e)
'''

BLOCK_DEVICE_EXPECTED = crlf('''\
code.py output:
before ['placeholder.txt']
blank: 19
filesystem must be of type VfsFat, not RamDisk
Mount point directory missing
twice: 1
True True False
RAMDISK
['notes.txt', 'sub'] ['data.bin'] [('notes.txt', 32768, 0, 23), ('sub', 16384, 0, 0)]
['first line\\n', 'second line\\n']
b'def' 103
200 512 True
/sd/on_volume.py part of a package /sd/volpkg
across volumes: 1
True True
unmounted ['placeholder.txt']
True ['data.bin', 'moved.txt']
readonly: 30
['first', 'line', 'second', 'line']
no writeblocks: 30
no writeblocks: 30
no writeblocks: 30
['data.bin', 'moved.txt']
no drive: open 19
no drive: relative 19
no drive: listdir 1
no drive: mkdir 19
['on_volume.py', 'sub', 'volpkg'] /
no module named 'helper'
''') + DONE


def test_a_program_mounts_a_volume_on_its_own_block_device():
    with Drive({'/code.py': BLOCK_DEVICE_PROGRAM, '/lib/helper.py': 'print("helper")\n'}) as d:
        before = d.get('/sd/placeholder.txt')
        with d.boot() as b:
            end = b.out.wait_for(DONE)
            out = program_output(b.out.data[:end].decode())
            assert out == BLOCK_DEVICE_EXPECTED, out
            # The program left its volume mounted and the drive unmounted; the next run has the
            # drive at "/" again and /sd as the drive has it ("before" shows the placeholder).
            at = b.out.wait_for('Press any key', end)
            b.send('\x04')
            end = b.out.wait_for(DONE, at)
            out = program_output(b.out.data[:end].decode())
            assert out == BLOCK_DEVICE_EXPECTED, out
        assert d.get('/sd/placeholder.txt') == before
        assert d.get('/sd/notes.txt') is None


def test_the_start_up_script_hands_the_drive_to_the_host():
    files = {
        '/boot.py': 'import storage\nstorage.remount("/", readonly=True)\nprint("handed over")\n',
        '/code.py': ('import os, storage\n'
                     'print(storage.getmount("/").readonly)\n'
                     'for name, change in (("open", lambda: open("/x.txt", "w")), ("append", lambda: open("/code.py", "a")),\n'
                     '                     ("mkdir", lambda: os.mkdir("/d")), ("remove", lambda: os.remove("/code.py")),\n'
                     '                     ("rename", lambda: os.rename("/code.py", "/c.py")),\n'
                     '                     ("rmdir", lambda: os.rmdir("/lib")),\n'
                     '                     ("label", lambda: setattr(storage.getmount("/"), "label", "X"))):\n'
                     '    try:\n'
                     '        change()\n'
                     '    except OSError as e:\n'
                     '        print(name, e.errno)\n'
                     'print(open("/code.py").readline().strip())\n'
                     'open("/x.txt", "w")\n'),
    }
    with Drive(files) as d:
        out = program_output(d.run_program())
        assert out == crlf('code.py output:\n'
                           'True\n'
                           'open 30\nappend 30\nmkdir 30\nremove 30\nrename 30\nrmdir 30\nlabel 30\n'
                           'import os, storage\n'
                           'Traceback (most recent call last):\n'
                           '  File "code.py", line 13, in <module>\n'
                           'OSError: [Errno 30] Read-only filesystem\n') + DONE, out
        # The start-up output is written all the same; nothing the program tried is.
        assert d.get('/boot_out.txt').endswith(b'boot.py output:\r\nhanded over\r\n')
        assert d.get('/x.txt') is None
        assert d.get('/code.py') == files['/code.py'].encode()
        assert b'Volume label is CANOPY' in tool('mlabel', '-s', '-i', d.image, '::').stdout


FULL_PROGRAM = '''\
import os
if "second" in os.listdir("/"):
    with open("/left_open.txt") as f:
        print("left open:", f.read())
    with open("/left_open.txt", "a") as f:
        f.write("appended")
    os.rename("/left_open.txt", "/renamed.txt")
    print("writable again")
else:
    os.mkdir("/second")
    free = os.statvfs("/")[3]
    chunk = bytes(4096)
    try:
        with open("/big.bin", "wb") as f:
            while True:
                f.write(chunk)
    except OSError as e:
        print("full:", e.errno, os.statvfs("/")[3], os.stat("/big.bin")[6] > (free - 8) * 512)
    os.remove("/big.bin")
    print("freed:", os.statvfs("/")[3] == free)
    f = open("/left_open.txt", "w")
    f.write("never closed")
'''


def test_a_full_drive_and_a_file_left_open():
    with Drive({'/code.py': FULL_PROGRAM}) as d:
        with d.boot() as b:
            end = b.out.wait_for(DONE)
            out = program_output(b.out.data[:end].decode())
            assert out == crlf('code.py output:\nfull: 28 0 True\nfreed: True\n') + DONE, out
            # The end of the run closed the file: its data is on the drive, and its lock is gone,
            # so the next run can write the drive.
            at = b.out.wait_for('Press any key', end)
            assert d.get('/left_open.txt') == b'never closed'
            b.send('\x04')
            end = b.out.wait_for(DONE, at)
            out = program_output(b.out.data[:end].decode())
            assert out == crlf('code.py output:\nleft open: never closed\nwritable again\n') + DONE, out
        assert d.get('/renamed.txt') == b'never closedappended'
        assert d.get('/big.bin') is None
        assert tool('fsck.fat', '-n', d.image, check=False).returncode == 0


def test_erase_filesystem_makes_a_fresh_drive_and_resets():
    files = {
        '/code.py': ('import storage\n'
                     'try:\n'
                     '    storage.erase_filesystem(extended=True)\n'
                     'except NotImplementedError as e:\n'
                     '    print("NotImplementedError:", e)\n'
                     'print("erasing")\n'
                     'storage.erase_filesystem()\n'
                     'print("still running")\n'),
        '/lib/extra.py': 'x = 1\n',
        '/boot.py': 'print("from boot.py")\n',
    }
    with Drive(files) as d:
        # The erase resets the board once; the second start runs the fresh drive's program.
        with board.Board('--console=stdio', f'--flash={d.image}', '--port-resets=2', cwd=d.dir.name) as b:
            assert b.wait() == 0
            console = b.out.data.decode()
        assert 'code.py output:\r\nNotImplementedError: extended=True\r\nerasing\r\n' in TITLE.sub('', console), console
        assert 'still running' not in console
        assert program_output(console) == 'code.py output:\r\nHello World!\r\n' + DONE, console
        listing = tool('mdir', '-/', '-b', '-i', d.image, '::').stdout.decode().split()
        assert sorted(listing) == ['::/boot_out.txt', '::/code.py', '::/lib/', '::/sd/', '::/sd/placeholder.txt',
                                   '::/settings.toml'], listing
        assert b'boot.py' not in d.get('/boot_out.txt')


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('fsck.fat', 'mlabel'))
