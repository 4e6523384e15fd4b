"""What outlives a program on the board: the I2C EEPROM's contents across boots, the non-volatile
bytes across a reset and a kill, and devices switched off from the command line."""

import drive
import runner
from drive import Drive

DONE = '\r\nCode done running.\r\n'

EEPROM_WRITE = '''import board
i2c = board.I2C()
while not i2c.try_lock():
    pass
i2c.writeto(0x50, b"\\x02\\x00kept in the eeprom")
print("eeprom written")
'''

EEPROM_READ = '''import board
i2c = board.I2C()
i2c.try_lock()
buf = bytearray(18)
try:
    i2c.writeto_then_readfrom(0x50, b"\\x02\\x00", buf)
    print("eeprom holds", bytes(buf))
except OSError as e:
    print("read failed", e.errno)
print("scan", [hex(a) for a in i2c.scan()])
try:
    i2c.writeto(0x50, b"\\x00\\x00x")
    print("write ok")
except OSError as e:
    print("write failed", e.errno)
'''


def test_the_eeprom_keeps_its_contents_across_boots_and_can_be_switched_off():
    with Drive({'/code.py': EEPROM_WRITE}) as d:
        assert 'eeprom written' in d.run_program()
        d.put('/code.py', EEPROM_READ)
        out = d.run_program()
        assert "eeprom holds b'kept in the eeprom'" in out, out
        assert "scan ['0x50', '0x68']" in out and 'write ok' in out, out
        with d.boot('--disable-i2c=eeprom@50', '--disable-i2c=nosuch') as b:
            b.out.wait_for(DONE)
            out = b.out.data.decode(errors='replace')
        assert "scan ['0x68']" in out and 'read failed 5' in out and 'write failed 5' in out, out
        log = b.err.data.decode(errors='replace')
        assert "Emulator 'nosuch' not found" in log and "Failed to disable I2C device 'nosuch'" in log, log


NVM_PROGRAM = '''import microcontroller, time
if microcontroller.nvm[0:4] == b"SAVE":
    print("nvm found", microcontroller.nvm[4])
else:
    microcontroller.nvm[0:5] = b"SAVE\\x07"
    print("nvm written")
    time.sleep(0.2)
    microcontroller.reset()
'''

NVM_KILL = '''import microcontroller, time
if microcontroller.nvm[100:104] == b"KILL":
    print("kept through the kill")
else:
    microcontroller.nvm[100:104] = b"KILL"
    print("nvm written, waiting")
    time.sleep(60)
'''


def test_nvm_survives_a_reset_and_a_kill():
    with Drive({'/code.py': NVM_PROGRAM}) as d:
        with d.boot() as b:
            at = b.out.wait_for('nvm written')
            b.out.wait_for('nvm found 7', at)
        d.put('/code.py', NVM_KILL)
        with d.boot() as b:
            b.out.wait_for('nvm written, waiting')
            b.proc.kill()
            b.proc.wait()
        out = d.run_program()
        assert 'kept through the kill' in out, out


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
