"""The real-time clock on the board: the unset clock, setting it, time.localtime() and time.time()
following it, a program's own time source lasting one run, and file time stamps from the clock."""
import re

import drive
import runner
from drive import Drive, tool

REPORT = '''import rtc, time
def show(label, t):
    print(label, tuple(t))
'''


def run(files):
    with Drive(files) as d:
        console = d.run_program()
        return console, d


def lines_after(console, marker):
    return console[console.index(marker):].split('\r\n')


def test_unset_clock_reads_as_2000_and_programs_set_it():
    boot = REPORT + '''r = rtc.RTC()
show("unset", r.datetime)
print("time", time.time())
r.datetime = time.struct_time((2024, 3, 5, 6, 7, 8, 0, 0, -1))
show("set", r.datetime)
'''
    code = REPORT + '''show("kept", rtc.RTC().datetime)
show("local", time.localtime())
print("time", time.time())
r = rtc.RTC()
r.datetime = (2031, 12, 31, 23, 59, 58, 0, 0, -1)
time.sleep(2.5)
show("rolled", r.datetime)
'''
    with Drive({'/boot.py': boot, '/code.py': code}) as d:
        console = d.run_program()
    assert '\r\nunset (2000, 1, 1, 0, 0, 0, 5, 1, -1)\r\ntime 946684800\r\n' in console, console
    # The weekday and day of the year come from the date: 5 March 2024 was a Tuesday (1), day 65.
    assert '\r\nset (2024, 3, 5, 6, 7, 8, 1, 65, -1)\r\n' in console, console
    # The clock keeps running from one program to the next.
    kept = re.search(r'kept \(2024, 3, 5, 6, 7, (\d+), 1, 65, -1\)', console)
    local = re.search(r'local \(2024, 3, 5, 6, 7, (\d+), 1, 65, -1\)', console)
    assert kept and local and 8 <= int(kept.group(1)) <= int(local.group(1)) <= 20, console
    seconds = int(re.search(r'code.py output:.*?time (\d+)', console, re.S).group(1))
    assert 1709618828 <= seconds <= 1709618840, console
    assert re.search(r'rolled \(2032, 1, 1, 0, 0, [0-9], 3, 1, -1\)', console), console


def test_a_program_time_source_lasts_until_the_program_ends():
    boot = REPORT + '''class Fixed:
    @property
    def datetime(self):
        return (2030, 13, 1, 0, 0, 0, 0, 0, -1)
rtc.set_time_source(Fixed())
show("source", time.localtime())
print("source time", time.time())
rtc.set_time_source(rtc.RTC())
show("device", time.localtime())
rtc.set_time_source(Fixed())
'''
    code = REPORT + 'show("next", time.localtime())\n'
    with Drive({'/boot.py': boot, '/code.py': code}) as d:
        console = d.run_program()
    # The source's tuple is normalised: month 13 of 2030 is January 2031.
    assert '\r\nsource (2031, 1, 1, 0, 0, 0, 2, 1, -1)\r\nsource time 1924992000\r\n' in console, console
    assert '\r\ndevice (2000, 1, 1, 0, 0, 0, 5, 1, -1)\r\n' in console, console
    assert '\r\nnext (2000, 1, 1, 0, 0, 0, 5, 1, -1)\r\n' in console, console


def test_errors():
    code = '''import rtc
def attempt(label, f):
    try:
        f()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__, e)
r = rtc.RTC()
print("same", r is rtc.RTC())
attempt("args", lambda: rtc.RTC(1))
attempt("get calibration", lambda: r.calibration)
def set_cal(v):
    r.calibration = v
attempt("set calibration", lambda: set_cal(3))
attempt("set calibration str", lambda: set_cal("x"))
def set_dt(v):
    r.datetime = v
attempt("short tuple", lambda: set_dt((2024, 1, 1)))
attempt("before 2000", lambda: set_dt((1999, 12, 31, 0, 0, 0, 0, 0, -1)))
attempt("not a tuple", lambda: set_dt(5))
'''
    with Drive({'/code.py': code}) as d:
        console = d.run_program()
    out = console[console.index('code.py output:'):]
    for expected in ['same True', 'args TypeError', 'get calibration NotImplementedError calibration',
                     'set calibration NotImplementedError calibration', 'set calibration str TypeError',
                     'short tuple TypeError', 'before 2000 OverflowError', 'not a tuple TypeError']:
        assert '\r\n' + expected in out, (expected, out)


def test_files_written_after_setting_the_clock_carry_its_time():
    code = '''import rtc, time
rtc.RTC().datetime = (2024, 7, 14, 15, 16, 0, 0, 0, -1)
with open("/stamped.txt", "w") as f:
    f.write("hello")
print("written")
'''
    with Drive({'/code.py': code}) as d:
        console = d.run_program()
        assert 'written' in console, console
        listing = tool('mdir', '-i', d.image, '::/').stdout.decode()
    line = next(l for l in listing.splitlines() if 'stamped' in l.lower())
    assert '2024-07-14' in line and '15:16' in line, listing


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
