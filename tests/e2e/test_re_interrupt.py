"""Ctrl-C stops a regular-expression match that would run for an exponentially long time: the
matcher polls for the pending KeyboardInterrupt, which the program can catch and carry on."""
import os
import signal
import subprocess
import time

import runner

QUOKKA = os.environ['QUOKKA']

# (a|aa)*c over 60 letters "a" tries every way of splitting them: about 10**12 steps.
PROGRAM = '''
import re
try:
    print("matching")
    re.match(r"(a|aa)*c", "a" * 60)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
print(re.match(r"(a|aa)*c", "aaac").group())
re.search(r"(x+x+)+y", "x" * 60)
'''


def run_interrupted(program, interrupts):
    proc = subprocess.Popen([QUOKKA, '-c', program], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Output to a pipe is buffered, so there is no sign that the match has begun: start-up takes
    # milliseconds, and a second is ample.
    for _ in range(interrupts):
        time.sleep(1.0)
        assert proc.poll() is None, 'the match ended before Ctrl-C'
        proc.send_signal(signal.SIGINT)
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise AssertionError('Ctrl-C did not stop the match')
    return proc.returncode, out, err


def test_ctrl_c_stops_a_long_match():
    status, out, err = run_interrupted(PROGRAM, 2)
    # The first Ctrl-C is caught, the program goes on; the second ends the second match uncaught.
    assert out == b'matching\ninterrupted\naaac\n', out
    assert status == 130, (status, err)
    assert b'KeyboardInterrupt' in err, err


if __name__ == '__main__':
    runner.main(globals())
