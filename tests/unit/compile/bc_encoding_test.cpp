// Byte-level encodings of the bytecode format: integers, jumps, signature, size bytes, line table.
#include "py/bc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the bytecode format's byte encodings against hand-worked byte strings and decodes each
// result back: unsigned and signed variable-length integers, short and long jumps, function
// signatures, size bytes and line-table entries, plus source-line lookup, opcode constants and
// instruction sizes. Each table test compares the exact bytes, then checks the decoded value and
// that the read pointer stops just past the encoding, so a decoder that reads too few or too many
// bytes fails even when its value is right. Encoders given a null buffer return the length they
// would write, and the helpers use that to size their output first.
std::vector<uint8_t> encode_uint(uint32_t v) {
    std::vector<uint8_t> out(qk_encode_uint(nullptr, v));
    EXPECT_EQ(qk_encode_uint(out.data(), v), out.size());
    return out;
}

// Same two-pass pattern as encode_uint, and the inner check also fails the test if the sizing pass
// and the writing pass disagree on the length.
std::vector<uint8_t> encode_sint(int32_t v) {
    std::vector<uint8_t> out(qk_encode_sint(nullptr, v));
    EXPECT_EQ(qk_encode_sint(out.data(), v), out.size());
    return out;
}

TEST(BcEncoding, UintBytesAndRoundTrip) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // Seven bits per byte, most significant first, with the high bit set on every byte but the
    // last: 300 = 2*128 + 44 gives 0x82 0x2c, and 0xffffffff needs five groups, the first holding
    // only the top four bits (0x8f).
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7f}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2c}},
        {16383, {0xff, 0x7f}},
        {16384, {0x81, 0x80, 0x00}},
        {0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<uint8_t> bytes = encode_uint(c.value);
        EXPECT_EQ(bytes, c.bytes);
        const uint8_t *p = bytes.data();
        EXPECT_EQ(qk_decode_uint(&p), c.value);
        EXPECT_EQ(p, bytes.data() + bytes.size());
        // The skip decoder must find the same end as the full decoder without computing the value.
        EXPECT_EQ(qk_decode_uint_skip(bytes.data()), bytes.data() + bytes.size());
    }
}

TEST(BcEncoding, SintBytesAndRoundTrip) {
    struct Case {
        int32_t value;
        std::vector<uint8_t> bytes;
    };
    // Same seven-bit groups, but bit 6 of the first group is the sign, so one byte holds only
    // -64..63; 64 needs a leading zero group (0x80 0x40), and -65 is 0x3fbf in 14-bit two's
    // complement, giving 0xff 0x3f.
    const Case cases[] = {
        {0, {0x00}},
        {63, {0x3f}},
        {64, {0x80, 0x40}},
        {-1, {0x7f}},
        {-64, {0x40}},
        {-65, {0xff, 0x3f}},
        {48, {0x30}},
        {-17, {0x6f}},
        {8191, {0xbf, 0x7f}},
        {8192, {0x80, 0xc0, 0x00}},
        {-8192, {0xc0, 0x00}},
        {-8193, {0xff, 0xbf, 0x7f}},
        {1073741823, {0x83, 0xff, 0xff, 0xff, 0x7f}},
        {-1073741824, {0xfc, 0x80, 0x80, 0x80, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<uint8_t> bytes = encode_sint(c.value);
        EXPECT_EQ(bytes, c.bytes);
        const uint8_t *p = bytes.data();
        EXPECT_EQ(qk_decode_sint(&p), c.value);
        EXPECT_EQ(p, bytes.data() + bytes.size());
    }
}

TEST(BcEncoding, JumpForms) {
    struct Case {
        int offset;
        bool is_signed;
        bool fits_short;
        std::vector<uint8_t> bytes; // in the form chosen by fits_short
    };
    // Short form is one byte (signed offsets biased by 0x40, so -64 gives 0x00); long form is 0x80
    // plus the low seven bits, then the remaining bits, with signed offsets biased by 0x4000: 64
    // becomes 0x4040, giving 0xc0 0x80.
    const Case cases[] = {
        {0, true, true, {0x40}},
        {63, true, true, {0x7f}},
        {-64, true, true, {0x00}},
        {-65, true, false, {0xbf, 0x7f}},
        {64, true, false, {0xc0, 0x80}},
        {0x3fff, true, false, {0xff, 0xff}},
        {-0x4000, true, false, {0x80, 0x00}},
        {127, false, true, {0x7f}},
        {128, false, false, {0x80, 0x01}},
        {0x7fff, false, false, {0xff, 0xff}},
        {0, false, true, {0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << (c.is_signed ? " signed" : " unsigned"));
        EXPECT_EQ(qk_bc_jump_fits_short(c.offset, c.is_signed), c.fits_short);
        // Every case in the table fits the long form, including those that also fit the short one.
        EXPECT_TRUE(qk_bc_jump_fits_long(c.offset, c.is_signed));
        uint8_t buf[2] = {0xee, 0xee};
        size_t n = qk_bc_encode_jump(buf, c.offset, c.is_signed, c.fits_short);
        ASSERT_EQ(n, c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes);
        const uint8_t *p = buf;
        EXPECT_EQ(qk_bc_decode_jump(&p, c.is_signed), c.offset);
        EXPECT_EQ(p, buf + n);
    }
    // Signed long jumps cover -0x4000..0x3fff and unsigned ones 0..0x7fff; these four values sit
    // just outside those ranges.
    EXPECT_FALSE(qk_bc_jump_fits_long(0x4000, true));
    EXPECT_FALSE(qk_bc_jump_fits_long(-0x4001, true));
    EXPECT_FALSE(qk_bc_jump_fits_long(0x8000, false));
    EXPECT_FALSE(qk_bc_jump_fits_long(-1, false));
}

TEST(BcEncoding, Signature) {
    struct Case {
        qk_bc_signature_t sig;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // n_state 1: everything zero -> one byte.
        {{1, 0, 0, 0, 0, 0}, {0x00}},
        // n_state 3, 1 positional: (2 << 3) | 1.
        {{3, 0, 0, 1, 0, 0}, {0x11}},
        // n_state 16, exc 1, 3 positional.
        {{16, 1, 0, 3, 0, 0}, {0x7f}},
        // n_state 17 needs a second byte: S=16 -> low 4 bits 0, next two bits 01.
        {{17, 0, 0, 0, 0, 0}, {0x80, 0x10}},
        // A generator (flag 0x01) with one default: xFSSKAED = 0x41.
        {{2, 0, 0x01, 1, 0, 1}, {0x89, 0x41}},
        // 4 positional: low 2 bits 0, then bit 2 in byte 2 (A), bit 3 in byte 3.
        {{1, 0, 0, 4, 0, 0}, {0x80, 0x04}},
        // kw-only 2, flags 0x0c (varargs, kw defaults): F bits 0..3 in bytes 2..5, K bit 1 in byte 3.
        {{1, 0, 0x0c, 0, 2, 0}, {0x80, 0x80, 0x88, 0xc0, 0x40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n_state " << c.sig.n_state << " flags " << c.sig.scope_flags);
        uint8_t buf[QK_BC_SIGNATURE_MAX_BYTES + 4];
        size_t n = qk_bc_encode_signature(buf, &c.sig);
        // The null-buffer call must report the same length as the real write.
        EXPECT_EQ(n, qk_bc_encode_signature(nullptr, &c.sig));
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes);
        const uint8_t *p = buf;
        qk_bc_signature_t d;
        qk_bc_decode_signature(&p, &d);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(d.n_state, c.sig.n_state);
        EXPECT_EQ(d.n_exc_stack, c.sig.n_exc_stack);
        EXPECT_EQ(d.scope_flags, c.sig.scope_flags);
        EXPECT_EQ(d.n_pos_args, c.sig.n_pos_args);
        EXPECT_EQ(d.n_kwonly_args, c.sig.n_kwonly_args);
        EXPECT_EQ(d.n_def_pos_args, c.sig.n_def_pos_args);
    }
}

TEST(BcEncoding, SignatureRoundTripOverRanges) {
    // Sweeps n_state from 1 to 295 in steps of 7 with the argument counts derived from args, so
    // exception depth, kw-only and default counts vary together; ASSERT stops at the first
    // mismatch rather than reporting every later one.
    for (uint32_t n_state = 1; n_state < 300; n_state += 7) {
        for (uint32_t args = 0; args < 40; args += 3) {
            for (uint32_t flags = 0; flags < 32; flags += 5) {
                qk_bc_signature_t sig = {n_state, args % 5, flags, args, args / 4, args / 3};
                uint8_t buf[QK_BC_SIGNATURE_MAX_BYTES + 4];
                size_t n = qk_bc_encode_signature(buf, &sig);
                ASSERT_LE(n, sizeof(buf));
                const uint8_t *p = buf;
                qk_bc_signature_t d;
                qk_bc_decode_signature(&p, &d);
                ASSERT_EQ(p, buf + n);
                ASSERT_EQ(d.n_state, sig.n_state);
                ASSERT_EQ(d.n_exc_stack, sig.n_exc_stack);
                ASSERT_EQ(d.scope_flags, sig.scope_flags);
                ASSERT_EQ(d.n_pos_args, sig.n_pos_args);
                ASSERT_EQ(d.n_kwonly_args, sig.n_kwonly_args);
                ASSERT_EQ(d.n_def_pos_args, sig.n_def_pos_args);
            }
        }
    }
}

TEST(BcEncoding, SizeBytes) {
    struct Case {
        uint32_t n_info, n_cell;
        std::vector<uint8_t> bytes;
    };
    // Each byte carries six bits of n_info above one bit of n_cell, lowest bits first, with the
    // high bit marking a following byte: (5, 2) gives 0x8a (info 5, cell bit 0), then 0x01 for the
    // remaining cell bit.
    const Case cases[] = {
        {0, 0, {0x00}},        {3, 0, {0x06}},       {3, 1, {0x07}},       {63, 1, {0x7f}},
        {64, 0, {0x80, 0x02}}, {5, 2, {0x8a, 0x01}}, {5, 3, {0x8b, 0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n_info << "/" << c.n_cell);
        uint8_t buf[QK_BC_SIZE_MAX_BYTES];
        size_t n = qk_bc_encode_size(buf, c.n_info, c.n_cell);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes);
        const uint8_t *p = buf;
        uint32_t info, cell;
        qk_bc_decode_size(&p, &info, &cell);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(info, c.n_info);
        EXPECT_EQ(cell, c.n_cell);
    }
}

// The loop relies on each qk_bc_encode_line_entry call lowering bytes and lines by what its entry
// covers; an advance of zero bytes and zero lines produces an empty table.
std::vector<uint8_t> encode_lines(uint32_t bytes, uint32_t lines) {
    std::vector<uint8_t> out;
    while (bytes != 0 || lines != 0) {
        uint8_t buf[QK_BC_LINE_ENTRY_MAX_BYTES];
        size_t n = qk_bc_encode_line_entry(buf, &bytes, &lines);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(BcEncoding, LineTableEntries) {
    struct Case {
        uint32_t bytes, lines;
        std::vector<uint8_t> table;
    };
    // One-byte entries hold up to 31 bytes in the low five bits and up to 3 lines in bits 5..6;
    // two-byte entries start with bit 7 set, up to 15 bytes in the low nibble and three high line
    // bits, then the low eight line bits, so 0x92 0x2c is 2 bytes and 300 lines.
    const Case cases[] = {
        {2, 1, {0x22}},
        {0, 3, {0x60}},
        {5, 5, {0x65, 0x40}},          // L < 7: one-byte entries of 3 and 2 lines
        {2, 300, {0x92, 0x2c}},        // one two-byte entry: 2 bytes, 300 lines
        {20, 300, {0x74, 0x90, 0x29}}, // (20, 3) then (0, 297)
        {40, 300, {0x1f, 0x99, 0x2c}}, // (31, 0) then (9, 300)
        {15, 7, {0x8f, 0x07}},
        {16, 7, {0x70, 0x60, 0x20}}, // B > 15: (16, 3), then (0, 4) as 3 + 1
        {70, 0, {0x1f, 0x1f, 0x08}},
        {0, 2100, {0xf0, 0xff, 0x80, 0x35}}, // 2047 then 53
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.lines << " lines");
        std::vector<uint8_t> table = encode_lines(c.bytes, c.lines);
        EXPECT_EQ(table, c.table);
        // Summing the decoded entries gives back the advance.
        uint32_t sum_b = 0, sum_l = 0;
        const uint8_t *p = table.data();
        // Entries have different lengths, so the table can only be walked from the start, one
        // decoded entry at a time.
        while (p < table.data() + table.size()) {
            uint32_t b, l;
            qk_bc_decode_line_entry(&p, &b, &l);
            sum_b += b;
            sum_l += l;
        }
        EXPECT_EQ(sum_b, c.bytes);
        EXPECT_EQ(sum_l, c.lines);
    }
}

TEST(BcEncoding, SourceLineLookup) {
    // Line 1 for offsets 0..1, line 3 from offset 2, line 303 from offset 22 (after a split entry).
    std::vector<uint8_t> table = encode_lines(2, 2);
    std::vector<uint8_t> more = encode_lines(20, 300);
    table.insert(table.end(), more.begin(), more.end());
    const uint8_t *b = table.data(), *e = table.data() + table.size();
    EXPECT_EQ(qk_bc_get_source_line(b, e, 0), 1u);
    EXPECT_EQ(qk_bc_get_source_line(b, e, 1), 1u);
    EXPECT_EQ(qk_bc_get_source_line(b, e, 2), 3u);
    EXPECT_EQ(qk_bc_get_source_line(b, e, 21), 3u);
    EXPECT_EQ(qk_bc_get_source_line(b, e, 22), 303u);
    // Offsets past the last entry keep the last line reached.
    EXPECT_EQ(qk_bc_get_source_line(b, e, 1000), 303u);
    EXPECT_EQ(qk_bc_get_source_line(b, b, 5), 1u);
}

TEST(BcEncoding, OpcodeTable) {
    EXPECT_EQ(QK_BC_LOAD_CONST_STRING, 0x10);
    EXPECT_EQ(QK_BC_MAKE_CLOSURE, 0x20);
    EXPECT_EQ(QK_BC_UNWIND_JUMP, 0x40);
    EXPECT_EQ(QK_BC_LOAD_CONST_FALSE, 0x50);
    EXPECT_EQ(QK_BC_STORE_MAP, 0x62);
    EXPECT_EQ(QK_BC_IMPORT_STAR, 0x69);
    EXPECT_EQ(QK_BC_BINARY_OP_MULTI, 0xd7);
    // 0x41 and 0xd4 have no instruction format, while 0x90 is a valid opcode that takes no operand
    // bytes.
    EXPECT_EQ(qk_bc_opcode_format(0x41), QK_BC_FMT_INVALID);
    EXPECT_EQ(qk_bc_opcode_format(0xd4), QK_BC_FMT_INVALID);
    EXPECT_EQ(qk_bc_opcode_format(0x90), QK_BC_FMT_NONE);
    EXPECT_STREQ(qk_bc_opcode_info(0x99)->name, "LOAD_CONST_SMALL_INT_MULTI");
    // Building a 3-tuple pops three values and pushes one, for a net -2.
    EXPECT_EQ(qk_bc_stack_effect(QK_BC_BUILD_TUPLE, 3, 0), -2);
    // The argument carries 1 in its low byte and 2 in the next byte, and the expected net effect
    // is -5.
    EXPECT_EQ(qk_bc_stack_effect(QK_BC_CALL_FUNCTION, 1 | (2 << 8), 0), -5);
    EXPECT_EQ(qk_bc_stack_effect(QK_BC_MAKE_CLOSURE, 0, 2), -1);
    EXPECT_EQ(qk_bc_stack_effect(0xe0, 0, 0), -1);
}

TEST(BcEncoding, InstructionSizes) {
    struct Case {
        std::vector<uint8_t> insn;
    };
    // Sizes follow each opcode's operand format: LOAD_NAME takes a one- or two-byte unsigned
    // operand, JUMP a one- or two-byte jump, and UNWIND_JUMP one byte more than its jump; the
    // invalid 0x41 counts as a single byte.
    const Case cases[] = {
        {{QK_BC_POP_TOP}},
        {{0x99}},
        {{QK_BC_LOAD_NAME, 0x05}},
        {{QK_BC_LOAD_NAME, 0x81, 0x00}},
        {{QK_BC_LOAD_CONST_SMALL_INT, 0x80, 0x40}},
        {{QK_BC_MAKE_CLOSURE, 0x00, 0x02}},
        {{QK_BC_JUMP, 0x40}},
        {{QK_BC_JUMP, 0x80, 0x80}},
        {{QK_BC_UNWIND_JUMP, 0x40, 0x81}},
        {{QK_BC_UNWIND_JUMP, 0x80, 0x80, 0x01}},
        {{0x41}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << (int)c.insn[0]);
        EXPECT_EQ(qk_bc_insn_size(c.insn.data()), c.insn.size());
    }
}

} // namespace
