#!/usr/bin/env python3
"""Build-time encoder of the compressed messages.

Reads the complete list of message texts (supervisor/shared/translate/messages.txt) and, when
given, the interned-string table in id order, and writes a C++ header with the decoding tables,
every message as a length byte plus an MSB-first bit stream, and a compile-time index from text
to message for QK_ERROR_TEXT.

    gen_messages.py tables --messages LIST [--qstrs QSTRS] --output HEADER
    gen_messages.py check --messages LIST --root DIR --stamp FILE --sources FILE [--reject-unused]
                          [--not-a-use DIR ...]
    gen_messages.py decode --messages LIST [--qstrs QSTRS]       (self-test: encode, decode, compare)

`check` fails with a list of every QK_ERROR_TEXT("...") text found in the sources that is not in
the message list; with --reject-unused, also with the listed texts that no source file spells out
(through QK_ERROR_TEXT or any other string literal). Files under a --not-a-use directory (tests,
benchmarks) must still name only listed texts, but naming a text there does not make it used: a
text that only a test looks up is a text the firmware never shows.

Encoding. Symbols: 1 = interned-string escape (11-bit id follows), 2..127 = that ASCII byte,
128..234 = an entry of the word table, 235..255 = that code point in UTF-8. The table decoding the
next symbol is chosen by the class of the last decoded byte through a fixed class map. Each table
is a canonical prefix code with code lengths of at most 13 bits.
"""

import argparse
import heapq
import os
import re
import sys
from collections import Counter

CLASS_MAP = [0, 1, 1, 2, 2, 2, 1]
N_TABLES = 3
MAX_CODE_LEN = 13
MAX_WORDS = 107
WORD_MIN_LEN = 2
WORD_MAX_LEN = 11
SYM_QSTR = 1
SYM_WORD0 = 128
SYM_CHAR0 = 235
QSTR_ID_BITS = 11


def unescape_line(line):
    out = bytearray()
    i = 0
    while i < len(line):
        c = line[i]
        if c == '\\' and i + 1 < len(line):
            n = line[i + 1]
            if n == 'n':
                out += b'\n'
            elif n == 'r':
                out += b'\r'
            elif n == '"':
                out += b'"'
            elif n == '\\':
                out += b'\\'
            elif n == 't':
                out += b'\t'
            elif n == 'x':
                out.append(int(line[i + 2:i + 4], 16))
                i += 2
            else:
                raise ValueError('unknown escape \\%s in %r' % (n, line))
            i += 2
            continue
        out += c.encode('utf-8')
        i += 1
    return bytes(out)


def read_messages(path):
    msgs = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            msgs.append(unescape_line(line))
    if len(set(msgs)) != len(msgs):
        dup = [m for m, n in Counter(msgs).items() if n > 1]
        raise SystemExit('%s: duplicate messages: %r' % (path, dup))
    for m in msgs:
        if len(m) > 255:
            raise SystemExit('%s: message longer than 255 bytes: %r' % (path, m))
    return msgs


def read_qstrs(path):
    if not path:
        return {}
    table = {}
    with open(path, encoding='utf-8') as f:
        for qid, line in enumerate(f):
            text = unescape_line(line.rstrip('\n'))
            if qid >= 2 and qid < (1 << QSTR_ID_BITS) and text and text not in table:
                table[text] = qid
    return table


def byte_class(b):
    if b == 0x20:
        return 0
    if 0x61 <= b <= 0x7A:
        return 1
    if 0x41 <= b <= 0x5A:
        return 2
    if 0x30 <= b <= 0x39:
        return 3
    if b == 0x25:
        return 5
    if b >= 0x80:
        return 6
    return 4


# --- word selection ---------------------------------------------------------------------------

def split_runs(msg, qstrs):
    """A message as a list of plain byte runs (str of latin-1) and escapes (int qstr ids)."""
    if msg in qstrs:
        return [qstrs[msg]]
    return [msg.decode('latin-1')]


def choose_words(runs_per_msg):
    """Greedy: repeatedly take the substring whose replacement by one symbol saves the most."""
    words = []
    # Work on lists of segments: str = still plain text, tuple = already a word.
    segs = [[r for r in runs if isinstance(r, str)] for runs in runs_per_msg]
    while len(words) < MAX_WORDS:
        counts = Counter()
        for msg in segs:
            for s in msg:
                if not isinstance(s, str):
                    continue
                n = len(s)
                for i in range(n):
                    for L in range(WORD_MIN_LEN, min(WORD_MAX_LEN, n - i) + 1):
                        counts[s[i:i + L]] += 1
        best, best_gain = None, 0
        for w, c in counts.items():
            if c < 2 or any(ord(ch) >= 0x80 or ord(ch) < 2 for ch in w):
                continue
            # A plain byte costs about 5 bits, a word symbol about 7; the word itself is stored once.
            gain = c * (5 * len(w) - 7) - 8 * len(w)
            if gain > best_gain:
                best, best_gain = w, gain
        if best is None:
            break
        words.append(best)
        new_segs = []
        for msg in segs:
            out = []
            for s in msg:
                if isinstance(s, str):
                    parts = s.split(best)
                    for k, p in enumerate(parts):
                        if k:
                            out.append(('w', best))
                        if p:
                            out.append(p)
                else:
                    out.append(s)
            new_segs.append(out)
        segs = new_segs
    # The word table is grouped by length; numbering follows that order.
    words.sort(key=lambda w: (len(w), w))
    return words


def tokenize(msg, qstrs, words):
    """Symbols of one message: list of (symbol, qstr id or None, decoded bytes)."""
    if msg in qstrs:
        return [(SYM_QSTR, qstrs[msg], msg)]
    text = msg.decode('utf-8')
    word_index = {w: i for i, w in enumerate(words)}
    by_len = sorted(words, key=len, reverse=True)
    out = []
    i = 0
    while i < len(text):
        match = None
        for w in by_len:
            if text.startswith(w, i):
                match = w
                break
        if match is not None:
            out.append((SYM_WORD0 + word_index[match], None, match.encode('ascii')))
            i += len(match)
            continue
        cp = ord(text[i])
        if 2 <= cp < 0x80:
            out.append((cp, None, bytes([cp])))
        elif SYM_CHAR0 <= cp <= 0xFF:
            out.append((cp, None, text[i].encode('utf-8')))
        else:
            raise SystemExit('cannot encode character U+%04X in %r' % (cp, msg))
        i += 1
    return out


# --- canonical prefix codes -------------------------------------------------------------------

def code_lengths(freqs, limit):
    """Huffman code lengths for {symbol: frequency}, limited to `limit` bits."""
    syms = sorted(freqs)
    if not syms:
        return {}
    if len(syms) == 1:
        return {syms[0]: 1}
    scale = 1
    while True:
        heap = [(max(1, freqs[s] // scale), k, [s]) for k, s in enumerate(syms)]
        heapq.heapify(heap)
        depth = Counter()
        k = len(syms)
        while len(heap) > 1:
            f1, _, a = heapq.heappop(heap)
            f2, _, b = heapq.heappop(heap)
            for s in a + b:
                depth[s] += 1
            heapq.heappush(heap, (f1 + f2, k, a + b))
            k += 1
        if max(depth.values()) <= limit:
            return dict(depth)
        scale *= 2


def canonical(lengths):
    """Symbols in canonical order (by length, then value) and their codes."""
    order = sorted(lengths, key=lambda s: (lengths[s], s))
    codes = {}
    code = 0
    prev_len = 0
    for s in order:
        code <<= lengths[s] - prev_len
        prev_len = lengths[s]
        codes[s] = (code, lengths[s])
        code += 1
    return order, codes


class Tables:
    def __init__(self, msgs, qstrs):
        self.msgs = msgs
        self.qstrs = qstrs
        runs = [split_runs(m, qstrs) for m in msgs]
        self.words = choose_words(runs)
        self.tokens = [tokenize(m, qstrs, self.words) for m in msgs]
        freqs = [Counter() for _ in range(N_TABLES)]
        for toks in self.tokens:
            last = None
            for sym, _, out in toks:
                t = CLASS_MAP[0 if last is None else byte_class(last)]
                freqs[t][sym] += 1
                last = out[-1]
        # The escape stays decodable at the start of a message even when no message uses it.
        start_table = freqs[CLASS_MAP[0]]
        start_table[SYM_QSTR] = max(start_table[SYM_QSTR], 1)
        self.lengths = []
        self.values = []
        self.values_offset = []
        self.codes = []
        for t in range(N_TABLES):
            lens = code_lengths(freqs[t], MAX_CODE_LEN)
            order, codes = canonical(lens)
            counts = [0] * MAX_CODE_LEN
            for s in order:
                counts[lens[s] - 1] += 1
            self.lengths.append(counts)
            self.values_offset.append(len(self.values))
            self.values.extend(order)
            self.codes.append(codes)
        self.encoded = [self.encode(m, toks) for m, toks in zip(msgs, self.tokens)]

    def encode(self, msg, toks):
        bits = []
        last = None
        for sym, qid, out in toks:
            t = CLASS_MAP[0 if last is None else byte_class(last)]
            code, n = self.codes[t][sym]
            bits.extend((code >> (n - 1 - k)) & 1 for k in range(n))
            if sym == SYM_QSTR:
                bits.extend((qid >> (QSTR_ID_BITS - 1 - k)) & 1 for k in range(QSTR_ID_BITS))
            last = out[-1]
        data = bytearray([len(msg)])
        for i in range(0, len(bits), 8):
            chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
            data.append(sum(b << (7 - k) for k, b in enumerate(chunk)))
        return bytes(data)

    def wlencount(self):
        if not self.words:
            return []
        longest = max(len(w) for w in self.words)
        return [sum(1 for w in self.words if len(w) == L) for L in range(WORD_MIN_LEN, longest + 1)]

    def decode(self, data, qstr_texts):
        """Reference decoder following the runtime's algorithm, for the self-test."""
        length = data[0]
        pos, mask = 1, 0x80
        out = bytearray()

        def bit():
            nonlocal pos, mask
            b = 1 if data[pos] & mask else 0
            mask >>= 1
            if mask == 0:
                pos += 1
                mask = 0x80
            return b
        wl = self.wlencount()
        words_blob = ''.join(self.words).encode('ascii')
        while len(out) < length:
            t = CLASS_MAP[byte_class(out[-1]) if out else 0]
            lengths = self.lengths[t]
            code = 0
            count = lengths[0]
            index = lengths[0]
            k = 0
            while True:
                code = 2 * code + bit()
                k += 1
                if code < count:
                    break
                count = 2 * count + lengths[k]
                index += lengths[k]
            sym = self.values[self.values_offset[t] + code + index - count]
            if sym == SYM_QSTR:
                q = 0
                for _ in range(QSTR_ID_BITS):
                    q = 2 * q + bit()
                out += qstr_texts[q]
            elif sym < SYM_WORD0:
                out.append(sym)
            elif sym < SYM_CHAR0:
                n = sym - SYM_WORD0
                start = 0
                L = WORD_MIN_LEN
                for c in wl:
                    if n < c:
                        break
                    n -= c
                    start += c * L
                    L += 1
                out += words_blob[start + L * n:start + L * (n + 1)]
            else:
                out += chr(sym).encode('utf-8')
        return bytes(out)


# --- output -----------------------------------------------------------------------------------

def c_bytes(values, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join('%d' % v for v in values[i:i + per_line]) + ',')
    return '\n'.join(lines)


def c_string(b):
    out = []
    for ch in b:
        if ch == 0x22:
            out.append('\\"')
        elif ch == 0x5C:
            out.append('\\\\')
        elif 0x20 <= ch < 0x7F and ch != 0x3F:  # '?' escaped against trigraphs
            out.append(chr(ch))
        else:
            out.append('\\%03o' % ch)
    return '"' + ''.join(out) + '"'


def write_header(tables, path):
    offsets = []
    blob = bytearray()
    for enc in tables.encoded:
        offsets.append(len(blob))
        blob += enc
    index = sorted(range(len(tables.msgs)), key=lambda i: tables.msgs[i])
    wl = tables.wlencount()
    words_blob = ''.join(tables.words).encode('ascii')
    plain = sum(len(m) for m in tables.msgs)
    lines = []
    w = lines.append
    w('// Generated by tools/gen_messages.py from supervisor/shared/translate/messages.txt: do not edit.')
    w('// %d messages, %d bytes of text compressed to %d bytes; %d words; tables of %d, %d and %d symbols.'
      % (len(tables.msgs), plain, len(blob), len(tables.words),
         *[sum(tables.lengths[t]) for t in range(N_TABLES)]))
    w('#pragma once')
    w('')
    w('#include <stddef.h>')
    w('#include <stdint.h>')
    w('#include <string_view>')
    w('')
    w('inline constexpr size_t QK_MESSAGE_COUNT = %d;' % len(tables.msgs))
    w('inline constexpr size_t QK_MESSAGE_TABLE_COUNT = %d;' % N_TABLES)
    w('inline constexpr size_t QK_MESSAGE_MAX_CODE_LEN = %d;' % MAX_CODE_LEN)
    w('inline constexpr size_t QK_MESSAGE_WORD_MIN_LEN = %d;' % WORD_MIN_LEN)
    w('inline constexpr size_t QK_MESSAGE_WLENCOUNT_LEN = %d;' % len(wl))
    w('inline constexpr size_t QK_MESSAGE_WORD_COUNT = %d;' % len(tables.words))
    w('')
    w('inline constexpr uint8_t qk_message_class_map[7] = {%s};' % ', '.join(map(str, CLASS_MAP)))
    w('inline constexpr uint8_t qk_message_lengths[%d][%d] = {' % (N_TABLES, MAX_CODE_LEN))
    for t in range(N_TABLES):
        w('    {%s},' % ', '.join(map(str, tables.lengths[t])))
    w('};')
    w('inline constexpr uint16_t qk_message_values_offset[%d] = {%s};'
      % (N_TABLES, ', '.join(map(str, tables.values_offset))))
    w('inline constexpr uint8_t qk_message_values[%d] = {' % len(tables.values))
    w(c_bytes(tables.values))
    w('};')
    w('inline constexpr uint8_t qk_message_wlencount[%d] = {%s};' % (max(1, len(wl)), ', '.join(map(str, wl or [0]))))
    w('inline constexpr char qk_message_words[%d] = %s;' % (len(words_blob) + 1, c_string(words_blob)))
    w('')
    w('// Every message: a length byte, then its bit stream.')
    w('alignas(4) inline constexpr uint8_t qk_compressed_messages[%d] = {' % len(blob))
    w(c_bytes(blob))
    w('};')
    w('// Offset of each message in qk_compressed_messages, in stored order.')
    w('inline constexpr uint16_t qk_compressed_message_offsets[%d] = {' % len(offsets))
    w(c_bytes(offsets, 12))
    w('};')
    w('')
    w('struct qk_message_index_entry_t {')
    w('    std::string_view text;')
    w('    uint16_t offset;')
    w('};')
    w('// Sorted by text, for the compile-time lookup of QK_ERROR_TEXT.')
    w('inline constexpr qk_message_index_entry_t qk_message_index[%d] = {' % len(index))
    for i in index:
        w('    {std::string_view(%s, %d), %d},' % (c_string(tables.msgs[i]), len(tables.msgs[i]), offsets[i]))
    w('};')
    w('')
    w('// Not constexpr on purpose: reaching it in a constant evaluation makes the build fail there.')
    w('void QK_ERROR_TEXT_is_not_in_messages_txt(void);')
    w('')
    w('consteval uint16_t qk_message_offset(std::string_view text) {')
    w('    size_t lo = 0, hi = QK_MESSAGE_COUNT;')
    w('    while (lo < hi) {')
    w('        size_t mid = (lo + hi) / 2;')
    w('        if (qk_message_index[mid].text < text) {')
    w('            lo = mid + 1;')
    w('        } else {')
    w('            hi = mid;')
    w('        }')
    w('    }')
    w('    if (lo == QK_MESSAGE_COUNT || qk_message_index[lo].text != text) {')
    w('        QK_ERROR_TEXT_is_not_in_messages_txt();')
    w('    }')
    w('    return qk_message_index[lo].offset;')
    w('}')
    text = '\n'.join(lines) + '\n'
    if os.path.exists(path):
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


# --- source check -----------------------------------------------------------------------------

LITERAL = r'"(?:[^"\\\n]|\\.)*"'
USE_RE = re.compile(r'QK_ERROR_TEXT\s*\(\s*((?:%s\s*)+)\)' % LITERAL)
LIT_RE = re.compile(LITERAL)


def c_literal_bytes(lit):
    body = lit[1:-1]
    out = bytearray()
    i = 0
    simple = {'n': 10, 'r': 13, 't': 9, '"': 34, '\\': 92, "'": 39, '?': 63, '0': 0, 'a': 7, 'b': 8,
              'f': 12, 'v': 11}
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        n = body[i + 1]
        if n == 'x':
            m = re.match(r'[0-9a-fA-F]+', body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif n in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out.append(simple[n])
            i += 2
    return bytes(out)


COMMENT_OR_STRING_RE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)


def strip_comments(src):
    """Blanks out comments (keeping line breaks), leaving string and character literals alone."""
    def repl(m):
        text = m.group(0)
        if text.startswith('/'):
            return re.sub(r'[^\n]', ' ', text)
        return text
    return COMMENT_OR_STRING_RE.sub(repl, src)


def find_uses(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        src = strip_comments(f.read())
    uses = []
    for m in USE_RE.finditer(src):
        text = b''.join(c_literal_bytes(lit) for lit in LIT_RE.findall(m.group(1)))
        line = src.count('\n', 0, m.start()) + 1
        uses.append((line, text))
    return uses


RUN_RE = re.compile(r'(?:%s\s*)+' % LITERAL)


def find_literals(path):
    """Every string a source file spells out: each literal alone, and each run of adjacent literals
    joined as the compiler joins them."""
    with open(path, encoding='utf-8', errors='replace') as f:
        src = strip_comments(f.read())
    found = set()
    for m in RUN_RE.finditer(src):
        try:
            parts = [c_literal_bytes(lit) for lit in LIT_RE.findall(m.group(0))]
        except (KeyError, AttributeError):
            continue  # an escape no message uses (\u...): not a message
        found.update(parts)
        found.add(b''.join(parts))
    return found


def under(path, dirs):
    path = os.path.abspath(path)
    return any(os.path.commonpath([path, d]) == d for d in dirs)


def check_sources(msgs, root, sources, not_a_use=()):
    """(texts used but not listed, listed texts no source mentions). A listed text counts as used
    when a source file outside the `not_a_use` directories spells it out, through QK_ERROR_TEXT or
    otherwise (a table of messages, a text printed as it is)."""
    known = set(msgs)
    missing = []
    mentioned = set()
    skip = [os.path.abspath(d) for d in not_a_use]
    for path in sources:
        for line, text in find_uses(path):
            if text not in known:
                missing.append('%s:%d: QK_ERROR_TEXT(%s)' % (os.path.relpath(path, root), line, c_string(text)))
        if not under(path, skip):
            mentioned |= find_literals(path) & known
    unused = [c_string(text) for text in msgs if text not in mentioned]
    return missing, unused


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('command', choices=['tables', 'check', 'decode'])
    ap.add_argument('--messages', required=True)
    ap.add_argument('--qstrs')
    ap.add_argument('--output')
    ap.add_argument('--root', default='.')
    ap.add_argument('--stamp')
    ap.add_argument('--sources', help='file naming one source file a line')
    ap.add_argument('--reject-unused', action='store_true',
                    help='check: also fail on listed texts that no source file spells out')
    ap.add_argument('--not-a-use', action='append', default=[], metavar='DIR',
                    help='check: files under DIR do not make the texts they name used')
    args = ap.parse_args()
    msgs = read_messages(args.messages)
    if args.command == 'check':
        with open(args.sources, encoding='utf-8') as f:
            sources = [line.strip() for line in f if line.strip()]
        missing, unused = check_sources(msgs, args.root, sources, args.not_a_use)
        if missing:
            sys.stderr.write('error: message texts used in the sources but missing from %s:\n  %s\n'
                             'Add each text to the list (the list is the complete set of this build\'s '
                             'messages) or use a text that is in it.\n'
                             % (args.messages, '\n  '.join(missing)))
        if not args.reject_unused:
            unused = []
        if unused:
            sys.stderr.write('error: message texts in %s that no source file uses:\n  %s\n'
                             'Remove them from the list: every message costs space on the board.\n'
                             % (args.messages, '\n  '.join(unused)))
        if missing or unused:
            return 1
        if args.stamp:
            with open(args.stamp, 'w') as f:
                f.write('%d sources checked\n' % len(sources))
        return 0
    qstrs = read_qstrs(args.qstrs)
    tables = Tables(msgs, qstrs)
    if args.command == 'decode':
        texts = {}
        if args.qstrs:
            with open(args.qstrs, encoding='utf-8') as f:
                for qid, line in enumerate(f):
                    texts[qid] = unescape_line(line.rstrip('\n'))
        bad = [m for m, enc in zip(msgs, tables.encoded) if tables.decode(enc, texts) != m]
        print('%d messages, %d round-trip failures' % (len(msgs), len(bad)))
        return 1 if bad else 0
    if not args.output:
        ap.error('tables needs --output')
    write_header(tables, args.output)
    return 0


if __name__ == '__main__':
    sys.exit(main())
