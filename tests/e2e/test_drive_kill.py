"""A program on the board keeps changing the drive (files written, renamed, rewritten in place and
removed in three directories) and the board is killed (SIGKILL) at random moments. After each
kill the board is started once more (which finishes an interrupted write-back and frees lost
clusters); then fsck.fat must find nothing at all and every step the program reported complete
must be on the drive. LARKSPUR_E2E_KILLS sets the number of kills (default 6)."""
import os
import random
import signal
import tempfile
import time

import board
import drive
import runner
from drive import Drive, tool

# Prints "> op" before and "< op" after each step: "C k" file k, "W slot k" record k into a slot
# of /state.bin, "R k" removing file k. A restarted run continues after the highest file present.
CHURN = '''\
import os

DIRS = ('/da', '/db', '/dc')
KEEP = 13
ALPHA = 'abcdefghijklmnopqrstuvwxyz0123456789'

def name(k):
    if k % 2:
        return '%s/n%d-%s.bin' % (DIRS[k % 3], k, 'x' * (k % 17))
    return '%s/f%d.bin' % (DIRS[k % 3], k)

def content(k):
    size = 200 + (k * 733) % 3800
    s = '<%d>' % k + ALPHA[k % 36:]
    return (s * (size // len(s) + 1))[:size].encode()

def record(k):
    return (('rec %d ' % k) * 20)[:100].encode()

for d in DIRS:
    try:
        os.mkdir(d)
    except OSError:
        pass
try:
    os.stat('/state.bin')
except OSError:
    with open('/state.bin', 'wb') as f:
        f.write(b'.' * 2048)
top = -1
for d in DIRS:
    for n in os.listdir(d):
        if n.endswith('.tmp'):
            os.remove(d + '/' + n)
            continue
        top = max(top, int(n[1:].split('-')[0].split('.')[0]))
k = top + 1
for old in range(k - KEEP - 3, k - KEEP):
    if old >= 0:
        print('> R %d' % old)
        try:
            os.remove(name(old))
        except OSError:
            pass
        print('< R %d' % old)
while True:
    data = content(k)
    print('> C %d' % k)
    if k % 5 == 0:
        tmp = DIRS[k % 3] + '/t%d.tmp' % k
        with open(tmp, 'wb') as f:
            f.write(data)
        os.rename(tmp, name(k))
    else:
        with open(name(k), 'wb') as f:
            f.write(data[:len(data) // 2])
            f.write(data[len(data) // 2:])
    print('< C %d' % k)
    if k % 4 == 0:
        slot = k // 4 % 4
        print('> W %d %d' % (slot, k))
        with open('/state.bin', 'r+b') as f:
            f.seek(slot * 512 + 100)
            f.write(record(k))
        print('< W %d %d' % (slot, k))
    if k >= KEEP:
        print('> R %d' % (k - KEEP))
        try:
            os.remove(name(k - KEEP))
        except OSError:
            pass
        print('< R %d' % (k - KEEP))
    k += 1
'''

# The same names and contents on the host.
_host = {}
exec(CHURN.split('for d in DIRS:')[0], _host)
name, content, record = _host['name'], _host['content'], _host['record']


def test_every_completed_step_survives_a_kill():
    kills = int(os.environ.get('LARKSPUR_E2E_KILLS', '6'))
    rng = random.Random(int(os.environ.get('LARKSPUR_E2E_KILL_SEED', '23')))
    drive = Drive(files={'/code.py': CHURN})
    live, records, steps, verified = {}, {}, 0, 0
    with tempfile.TemporaryDirectory() as scratch:
        for cut in range(kills):
            with drive.boot() as b:
                b.out.wait_for('< ')
                time.sleep(rng.uniform(0, 0.6))
                os.kill(b.proc.pid, signal.SIGKILL)
                b.wait()
                out = b.out.data.decode(errors='replace')
            pending = None
            for line in out.replace('\r', '').split('\n'):
                if line.startswith('> '):
                    pending = line[2:].split()
                elif line.startswith('< '):
                    op, pending = line[2:].split(), None
                    steps += 1
                    if op[0] == 'C':
                        live[int(op[1])] = True
                    elif op[0] == 'R':
                        live.pop(int(op[1]), None)
                    else:
                        records[int(op[1])] = int(op[2])
            # The step under way may or may not have happened.
            maybe_file = maybe_record = None
            if pending and pending[0] in 'CR':
                maybe_file = int(pending[1])
                live.pop(maybe_file, None)
            elif pending:
                maybe_record = (int(pending[1]), int(pending[2]))

            proc = board.run('--port-resets=1', '--console=stdio', f'--flash={drive.image}', cwd=drive.dir.name)
            assert proc.returncode == 0, proc
            r = tool('fsck.fat', '-n', drive.image, check=False)
            assert r.returncode == 0 and r.stdout.decode().count('\n') == 2, (cut, r.stdout.decode())

            copy = os.path.join(scratch, str(cut))
            os.mkdir(copy)
            tool('mcopy', '-s', '-n', '-i', drive.image, '::/da', '::/db', '::/dc', '::/state.bin', copy)
            for k in live:
                with open(os.path.join(copy, name(k)[1:]), 'rb') as f:
                    assert f.read() == content(k), (cut, k)
                verified += 1
            if maybe_file is not None and os.path.exists(os.path.join(copy, name(maybe_file)[1:])):
                with open(os.path.join(copy, name(maybe_file)[1:]), 'rb') as f:
                    got = f.read()
                # A file cut while being written may hold anything; one cut while being removed
                # is intact.
                if pending[0] == 'R' or got == content(maybe_file):
                    assert got == content(maybe_file), (cut, maybe_file)
                    live[maybe_file] = True
            with open(os.path.join(copy, 'state.bin'), 'rb') as f:
                state = f.read()
            for slot in range(4):
                got = state[slot * 512 + 100:slot * 512 + 200]
                want = [record(records[slot]) if slot in records else b'.' * 100]
                if maybe_record and maybe_record[0] == slot:
                    want.append(record(maybe_record[1]))
                assert got in want, (cut, slot, got)
                if maybe_record and maybe_record[0] == slot and got == record(maybe_record[1]):
                    records[slot] = maybe_record[1]
            # The files no step touches are as they were.
            assert drive.get('/sd/placeholder.txt') == b'SD cards mounted at /sd will hide this file from Python.\n'
    assert steps > kills, 'the program made progress between kills'
    print(f'kills: {kills}, steps completed: {steps}, files verified: {verified}')


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('fsck.fat',))
