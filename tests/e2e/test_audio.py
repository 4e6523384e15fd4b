"""The board's audio output recorded to a WAV file (--audio): a program playing a chord is read back
with sox, whose statistics and spectrum must show the notes, their timing and their panning."""
import os
import re
import subprocess
import tempfile
import time

import board
import drive
import runner
from drive import Drive

DONE = '\r\nCode done running.\r\n'

# An A major chord (A3, C#4, E4) for 0.8 s, then A4 panned hard left for 0.4 s, a pause, then 0.3 s
# of a 1 kHz mono tone at 8000 Hz, converted to the file's format; the program ends with the chord
# playing again, which the end of the program must silence.
CHORD = '''import array, math, time
import board, synthio
sine = array.array("h", [int(32000 * math.sin(2 * math.pi * i / 512)) for i in range(512)])
out = board.I2SOUT()
synth = synthio.Synthesizer(sample_rate=22050, channel_count=2)
out.play(synth)
chord = [synthio.Note(synthio.midi_to_hz(n), waveform=sine, amplitude=0.3) for n in (57, 61, 64)]
synth.press(chord)
time.sleep(0.8)
synth.release(chord)
left = synthio.Note(440, waveform=sine, panning=-1)
synth.press(left)
time.sleep(0.4)
synth.release(left)
time.sleep(0.1)
import audiocore
tone = array.array("h", [int(20000 * math.sin(2 * math.pi * i / 8)) for i in range(8)] * 300)
out.play(audiocore.RawSample(tone, sample_rate=8000))
while out.playing:
    time.sleep(0.01)
out.play(synth)
synth.press(chord)
print("played")
'''

NOTES = (220.0, 277.18, 329.63)


def sox(*args):
    r = subprocess.run(['sox', *args], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, (args, r.stderr)
    return r.stderr  # sox writes its statistics to standard error


def stat(path, *effects):
    text = sox(path, '-n', *effects, 'stat')
    return {' '.join(k.split()): float(v) for k, v in re.findall(r'^([A-Za-z ()]+?):\s+(-?[\d.]+)\s*$', text, re.M)}


def spectrum_peaks(path, *effects, lo=100, hi=1000):
    """The frequencies of the local maxima of sox's power spectrum between lo and hi, strongest first."""
    text = sox(path, '-n', *effects, 'stat', '-freq')
    bins = [(float(f), float(p)) for f, p in re.findall(r'^\s*([\d.]+)\s+([\d.e+-]+)\s*$', text, re.M)]
    # sox prints one spectrum per window: add them up per frequency.
    power = {}
    for f, p in bins:
        power[f] = power.get(f, 0) + p
    freqs = sorted(power)
    peaks = [f for i, f in enumerate(freqs[1:-1], 1)
             if lo <= f <= hi and power[f] > power[freqs[i - 1]] and power[f] >= power[freqs[i + 1]]]
    return sorted(peaks, key=lambda f: -power[f])


def test_a_recorded_chord_shows_its_notes_timing_and_panning():
    with Drive({'/code.py': CHORD}) as d, tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, 'out.wav')
        with d.boot(f'--audio={wav}') as b:
            b.out.wait_for(DONE, timeout=60)
            assert 'played' in b.out.data.decode(errors='replace')
            # The run is over: the output was stopped with it, so the file stops growing.
            time.sleep(0.3)
            size = os.path.getsize(wav)
            time.sleep(0.5)
            assert os.path.getsize(wav) == size
            # Killed rather than ended: the header must still describe the data.
            b.proc.kill()
        info = subprocess.run(['soxi', wav], capture_output=True, text=True, timeout=60).stdout
        assert re.search(r'Channels\s*:\s*2', info) and re.search(r'Sample Rate\s*:\s*22050', info), info
        assert re.search(r'Precision\s*:\s*16-bit', info), info
        whole = stat(wav)
        # 0.8 + 0.4 + 0.1 + 0.3 s of program time, plus the moment before the program ends.
        assert 1.55 <= whole['Length (seconds)'] <= 1.95, whole
        assert whole['Maximum amplitude'] < 0.99 and whole['RMS amplitude'] > 0.05, whole

        chord = spectrum_peaks(wav, 'remix', '1', 'trim', '0.1', '0.6')
        assert len(chord) >= 3, chord
        for note in NOTES:
            assert any(abs(f - note) <= note * 0.02 for f in chord[:3]), (note, chord[:6])

        # Panned hard left: the left channel carries A4 and the right is silent.
        left = stat(wav, 'remix', '1', 'trim', '0.9', '0.2')
        right = stat(wav, 'remix', '2', 'trim', '0.9', '0.2')
        assert left['RMS amplitude'] > 0.2 and right['RMS amplitude'] < 0.002, (left, right)
        assert abs(spectrum_peaks(wav, 'remix', '1', 'trim', '0.9', '0.2')[0] - 440) <= 440 * 0.02

        # Between the release and the chord's return (about 1.2 s to 1.3 s in, as the program's
        # clock ran) there is a moment of silence on both channels.
        windows = [stat(wav, 'trim', f'{t / 100:.2f}', '0.04')['Maximum amplitude'] for t in range(110, 140, 2)]
        assert min(windows) < 0.01, windows
        assert max(windows) > 0.1, windows

        # The mono tone at another rate plays on both channels at its own pitch.
        for channel in ('1', '2'):
            tone = spectrum_peaks(wav, 'remix', channel, 'trim', '1.38', '0.15', lo=200, hi=5000)
            assert tone and abs(tone[0] - 1000) <= 20, (channel, tone[:4])


def test_an_unwritable_audio_file_is_refused_at_start():
    proc = board.run('--audio=/nonexistent-dir/out.wav')
    assert proc.returncode == 2, proc
    assert '--audio' in proc.stderr.decode(), proc


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('sox', 'soxi'))
