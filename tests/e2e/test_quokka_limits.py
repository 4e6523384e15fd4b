"""The host interpreter at its limits, as a user meets them: Ctrl-C, runaway recursion (in Python code
and in native code) and exhausted memory end in the right exception and exit status, never in a crash."""
import os
import resource
import signal
import subprocess
import time

import board
import runner

QUOKKA = os.environ.get('QUOKKA') or os.path.join(os.path.dirname(__file__), '../../build/quokka')
# The status of a process that ended with KeyboardInterrupt.
INTERRUPTED = 130

# Every program below calls ready() (defined in these first 4 lines) when it is about to block or
# loop: ready() says so on standard error (which is not buffered), and the signal is sent then. It
# makes only plain calls, after which the interpreter does not check for a pending interrupt, so the
# interrupt is raised in the code after ready() however early the signal arrives.
READY = "import sys\n_write = sys.stderr.write\ndef ready():\n    _write('ready\\n')\n"


def run(*args, stack_limit=None):
    """Runs quokka to its end with no input; returns the completed process."""
    def limit_stack():
        resource.setrlimit(resource.RLIMIT_STACK, (stack_limit, stack_limit))
    return subprocess.run([QUOKKA, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=board.TIMEOUT, preexec_fn=limit_stack if stack_limit else None)


def interrupt(program, settle=0.2):
    """Starts `program`, sends SIGINT once it is ready; returns (status, stdout, stderr after 'ready', time
    to end after the signal)."""
    # Standard input stays open (and empty) until the end, so a read waits rather than ending.
    stdin_r, stdin_w = os.pipe()
    proc = subprocess.Popen([QUOKKA, '-c', READY + program], stdin=stdin_r, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    os.close(stdin_r)
    try:
        with board.Stream(proc.stdout.fileno()) as out, board.Stream(proc.stderr.fileno()) as err:
            at = err.wait_for('ready\n')
            # Give the program a moment to enter its loop or wait after announcing it (with `settle`
            # 0 the signal tends to arrive just before the wait starts, which must work as well).
            time.sleep(settle)
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            status = proc.wait(board.TIMEOUT)
            elapsed = time.monotonic() - sent
            out.wait_closed()
            err.wait_closed()
            return status, out.data.decode(), err.data[at:].decode(), elapsed
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(stdin_w)
        proc.stdout.close()
        proc.stderr.close()


def test_ctrl_c_raises_keyboard_interrupt_in_the_running_code():
    traceback = 'Traceback (most recent call last):\n'
    cases = [
        # (what, program, status, stdout, stderr[, settle])
        ('a loop in a function',
         'def spin():\n    ready()\n    while True:\n        pass\nspin()\n', INTERRUPTED, '',
         traceback + '  File "<string>", line 9, in <module>\n  File "<string>", line 8, in spin\n'
         'KeyboardInterrupt: \n'),
        ('a sleep', 'import time\nready()\ntime.sleep(600)\n', INTERRUPTED, '',
         traceback + '  File "<string>", line 7, in <module>\nKeyboardInterrupt: \n'),
        ('a read of standard input', 'ready()\ninput()\n', INTERRUPTED, '',
         traceback + '  File "<string>", line 6, in <module>\nKeyboardInterrupt: \n'),
        ('a read of standard input, interrupted as it starts', 'ready()\ninput()\n', INTERRUPTED, '',
         traceback + '  File "<string>", line 6, in <module>\nKeyboardInterrupt: \n', 0),
        ('sys.stdin.read()', 'ready()\nsys.stdin.read()\n', INTERRUPTED, '',
         traceback + '  File "<string>", line 6, in <module>\nKeyboardInterrupt: \n'),
        ('finally blocks run on the way out',
         'try:\n    ready()\n    while True:\n        pass\nfinally:\n    print("finally ran")\n', INTERRUPTED,
         'finally ran\n', traceback + '  File "<string>", line 8, in <module>\nKeyboardInterrupt: \n'),
        # Caught, the interrupt is over: it is not raised a second time at a later jump.
        ('caught in a loop',
         'try:\n    ready()\n    while True:\n        pass\nexcept KeyboardInterrupt:\n    print("caught")\n'
         'for i in range(1000):\n    pass\nprint("after")\n', 0, 'caught\nafter\n', ''),
        ('caught around input()',
         'try:\n    ready()\n    input()\nexcept KeyboardInterrupt:\n    print("caught")\n'
         'for i in range(1000):\n    pass\nprint("after")\n', 0, 'caught\nafter\n', ''),
        ('caught around sys.stdin.readline()',
         'try:\n    ready()\n    sys.stdin.readline()\nexcept KeyboardInterrupt:\n    print("caught")\n'
         'for i in range(1000):\n    pass\nprint("after")\n', 0, 'caught\nafter\n', '', 0),
    ]
    for what, program, status, stdout, stderr, *settle in cases:
        got_status, got_out, got_err, elapsed = interrupt(program, *settle)
        assert (got_status, got_out, got_err) == (status, stdout, stderr), (what, got_status, got_out, got_err)
        assert elapsed < 30, (what, elapsed)


# Nested data built iteratively, then handled by native code that recurses once per level.
NESTED_LISTS = 'def nest(n):\n    x = []\n    for i in range(n):\n        x = [x]\n    return x\n'
NESTED_TUPLES = 'def nest(n):\n    x = ()\n    for i in range(n):\n        x = (x,)\n    return x\n'
NESTED_DICTS = 'def nest(n):\n    x = {}\n    for i in range(n):\n        x = {1: x}\n    return x\n'
DEEP = 'maximum recursion depth exceeded'
PYSTACK = 'pystack exhausted'


def test_runaway_recursion_ends_in_runtime_error():
    cases = [
        # (what, extra options, program, messages accepted, machine stack limit)
        ('Python recursion, small Python stack', ['--pystack=2K'], 'def f():\n    f()\nf()\n', [PYSTACK], None),
        ('Python recursion, large Python stack', ['--pystack=8M', '--heap=32M'], 'def f():\n    f()\nf()\n',
         [DEEP], None),
        ('Python recursion, default Python stack', [], 'def f():\n    f()\nf()\n', [PYSTACK, DEEP], None),
        ('Python recursion, small machine stack', ['--pystack=8M', '--heap=32M'], 'def f():\n    f()\nf()\n',
         [DEEP], 512 * 1024),
        ('repr of nested lists', [], NESTED_LISTS + 'repr(nest(200000))\n', [DEEP], None),
        ('equality of nested lists', [], NESTED_LISTS + 'nest(200000) == nest(200000)\n', [DEEP], None),
        ('order of nested lists', [], NESTED_LISTS + 'nest(200000) < nest(200000)\n', [DEEP], None),
        ('hash of nested tuples', [], NESTED_TUPLES + 'hash(nest(200000))\n', [DEEP], None),
        # Each level hashes the one inside it again: a small machine stack keeps this quick.
        ('hash of nested frozensets', [], 'x = frozenset()\nfor i in range(200000):\n    x = frozenset([x])\n',
         [DEEP], 256 * 1024),
        ('equality of nested dicts', [], NESTED_DICTS + 'nest(200000) == nest(200000)\n', [DEEP], None),
        ('str of nested dicts', [], NESTED_DICTS + 'str(nest(200000))\n', [DEEP], None),
        ('sorted with a key calling itself, small Python stack', ['--pystack=4K'],
         'def key(v):\n    return sorted([v, v], key=key)\nsorted([1, 2], key=key)\n', [PYSTACK, DEEP], None),
        ('sorted with a key calling itself, large Python stack', ['--pystack=8M', '--heap=32M'],
         'def key(v):\n    return sorted([v, v], key=key)\nsorted([1, 2], key=key)\n', [PYSTACK, DEEP], None),
        ('__repr__ calling repr of itself', [],
         'class R:\n    def __repr__(self):\n        return repr(self)\nrepr(R())\n', [PYSTACK, DEEP], None),
    ]
    for what, options, program, messages, stack_limit in cases:
        proc = run(*options, '-c', program, stack_limit=stack_limit)
        err = proc.stderr.decode()
        assert proc.returncode == 1, (what, proc.returncode, err[-300:])
        assert err.startswith('Traceback (most recent call last):\n'), (what, err[:300])
        assert any(err.endswith(f'RuntimeError: {m}\n') for m in messages), (what, err[-300:])

    # An uncaught exception at the end of a chain too long to print on the machine stack: the chain
    # is cut, the exception itself is printed in full.
    program = ('prev = None\nfor i in range(100000):\n    e = ValueError(i)\n    e.__context__ = prev\n'
               '    prev = e\nraise prev\n')
    proc = run('-c', program, stack_limit=256 * 1024)
    err = proc.stderr.decode()
    assert proc.returncode == 1, (proc.returncode, err[-300:])
    assert err.endswith('During handling of the above exception, another exception occurred:\n\n'
                        'Traceback (most recent call last):\n  File "<string>", line 6, in <module>\n'
                        'ValueError: 99999\n'), err[-300:]

    # Iterators wrapping iterators: each step goes down through every level.
    program = ('for wrap in (lambda x: map(abs, x), lambda x: filter(None, x), zip, enumerate):\n'
               '    x = iter([1])\n    for i in range(200000):\n        x = wrap(x)\n'
               '    try:\n        next(x)\n    except RuntimeError as e:\n        print(e)\n')
    proc = run('-c', program)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, f'{DEEP}\n'.encode() * 4, b''), proc

    # A long chain of single inheritance is not recursion: it works on a small machine stack.
    program = ('A = object\nfor i in range(5000):\n    A = type("A", (A,), {"v": i})\n'
               'class B(A):\n    pass\nb = B()\nprint(hasattr(b, "zz"), isinstance(b, int), b.v)\n')
    proc = run('-c', program, stack_limit=128 * 1024)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, b'False False 4999\n', b''), proc

    # Caught, the program goes on, with all of its stack again.
    program = NESTED_LISTS + ('try:\n    repr(nest(200000))\nexcept RuntimeError as e:\n    print(e)\n'
                              'def rec(n):\n    return 0 if n == 0 else 1 + rec(n - 1)\nprint(rec(300))\n')
    proc = run('-c', program)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, f'{DEEP}\n300\n'.encode(), b''), proc


# Fills the heap with a chain of small tuples; every name the program uses later exists beforehand,
# since a new global would need room in the globals dict.
FILL = '''
e = held = None
def fill():
    head = None
    try:
        while True:
            head = (head, 0)
    except MemoryError:
        pass
    return head
held = fill()
'''


def test_exhausted_heap_gives_memory_error():
    cases = [
        # (what, options, program, stdout, last line of stderr)
        ('one allocation larger than the heap', ['--heap=64K', '--pystack=4K'], 'x = bytearray(1 << 20)\n',
         '', None),
        ('a list growing without end', ['--heap=64K', '--pystack=4K'],
         'x = []\nwhile True:\n    x.append(len(x))\n', '', None),
        ('raising with the heap full, deep in calls', ['--heap=256K'],
         'def g(n):\n    if n == 0:\n        raise ValueError("deep")\n    g(n - 1)\n' + FILL + 'g(40)\n',
         '', 'ValueError: deep\n'),
        ('a chained exception with the heap full', ['--heap=256K'],
         FILL + 'try:\n    raise ValueError("first")\nexcept ValueError:\n    raise KeyError("second")\n',
         '', "KeyError: second\n"),
        ('caught with the heap full, then the heap is released', ['--heap=256K'],
         FILL + 'try:\n    raise ValueError("x")\nexcept ValueError:\n    pass\n'
         'held = None\nprint(len([e for e in range(1000)]))\n', '1000\n', ''),
    ]
    for what, options, program, stdout, last_err in cases:
        proc = run(*options, '-c', program)
        out, err = proc.stdout.decode(), proc.stderr.decode()
        assert out == stdout, (what, out, err[-300:])
        if last_err is None:
            assert proc.returncode == 1, (what, proc.returncode, err[-300:])
            assert err.startswith('Traceback (most recent call last):\n'), (what, err[:300])
            assert err.endswith('\n') and err.splitlines()[-1].startswith('MemoryError:'), (what, err[-300:])
        elif last_err:
            # The message may be lost and traceback entries may be missing (all of them, and with
            # them the heading), but the right exception arrives.
            assert proc.returncode == 1, (what, proc.returncode, err[-300:])
            name = last_err.split(':')[0]
            assert err.splitlines()[-1] in (last_err.rstrip('\n'), name + ': '), (what, err[-300:])
        else:
            assert (proc.returncode, err) == (0, ''), (what, proc.returncode, err[-300:])


def test_flush_writes_output_to_a_pipe_at_once():
    """Output to a pipe is buffered until sys.stdout.flush(), which must write it out while the program
    keeps running (here: waiting on its standard input, which stays open)."""
    stdin_r, stdin_w = os.pipe()
    program = "import sys\nprint('partial', end='')\nprint(' line')\nsys.stdout.flush()\nsys.stdin.read()\n"
    proc = subprocess.Popen([QUOKKA, '-c', program], stdin=stdin_r, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    os.close(stdin_r)
    try:
        with board.Stream(proc.stdout.fileno()) as out:
            out.wait_for('partial line\n')
            assert proc.poll() is None, 'the program ended before its output was seen'
            os.close(stdin_w)
            stdin_w = None
            assert proc.wait(board.TIMEOUT) == 0
            out.wait_closed()
            assert out.data.decode() == 'partial line\n', out.data
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if stdin_w is not None:
            os.close(stdin_w)
        proc.stdout.close()
        proc.stderr.close()


if __name__ == '__main__':
    runner.main(globals())
