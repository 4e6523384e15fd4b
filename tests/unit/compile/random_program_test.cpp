// Seeded random valid programs of every statement and expression kind: each must compile, keep the
// emitter's stack accounting balanced (its assertions), and give bytecode whose jumps land on instructions.
#include "tests/unit/compile/compile_support.h"
#include "tests/unit/compile/stack_check.h"

#include <random>
#include <set>
#include <sstream>
#include <string>

namespace compile_test {
namespace {

// Writes a random program. Depth limits keep programs small; the context tracks where flow
// statements, yields and awaits are allowed.
class program_writer {
  public:
    // The generator is the only source of randomness. On the same standard library, a given seed
    // yields the same sequence of programs, so a failing program index can be regenerated.
    explicit program_writer(uint32_t seed) : rng_(seed) {}

    std::string program() {
        out_.clear();
        ctx c;
        // below(6) is 0 to 5, so a program has 1 to 6 top-level statements, each written at indent
        // 0 and depth 0. The top-level context has every flag false and no enclosing locals, so
        // the flow, yield and nonlocal cases take their module-level forms. out_ is cleared first
        // because line() only ever appends to it.
        int n = 1 + below(6);
        for (int i = 0; i < n; ++i) {
            statement(c, 0, 0);
        }
        return out_;
    }

  private:
    // Each nested block gets its own copy of these flags. in_loop allows break and continue.
    // in_function allows return, yield and global. in_async allows await and async for/with.
    // in_class lets function() add self. is_method allows super().
    struct ctx {
        bool in_function = false;
        bool in_async = false;
        bool in_loop = false;
        bool in_class = false;
        bool is_method = false;
        std::vector<std::string> enclosing_locals; // names bound in enclosing functions
    };

    std::mt19937 rng_;
    std::string out_;

    // Uniform over 0 to n - 1 inclusive. Callers pass n of at least 1; for example, below(12)
    // reaches every index of the twelve names.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // True for 0 to percent - 1 of the 100 values, so chance(40) holds 40 times in 100.
    bool chance(int percent) { return below(100) < percent; }

    std::string name() {
        static const char *names[] = {"a", "b", "c", "x", "y", "z", "n", "i", "j", "k", "v", "w"};
        return names[below(12)];
    }

    // Four spaces per level, so indent 2 gives eight spaces before the text. Every line ends with
    // a newline, which the indentation-based block structure of the generated source needs.
    void line(int indent, const std::string &text) { out_ += std::string(4 * indent, ' ') + text + "\n"; }

    // Cases 9 to 11 fall to the default, so a bare name comes out 3 times in 12. Containers
    // recurse through expr, which comes back here above depth 2, so depth alone does not stop
    // them. Each atom makes on average (2 + 1 + 2) / 12 = 5/12 sub-expressions, fewer than one, so
    // the trees end and stay small.
    std::string atom(int depth) {
        switch (below(12)) {
            case 0:
                // Gives -20 to 79, covering negatives, zero and small positives.
                return std::to_string(below(100) - 20);
            case 1:
                return std::to_string(70000 + below(1000));
            case 2:
                return "'s" + std::to_string(below(10)) + "'";
            case 3:
                return "'a longer string constant'";
            case 4:
                return below(2) ? "None" : "True";
            case 5:
                return "1.5";
            case 6:
                return "(" + expr(depth + 1) + ", " + expr(depth + 1) + ")";
            case 7:
                return "[" + expr(depth + 1) + "]";
            case 8:
                return "{" + expr(depth + 1) + ": " + expr(depth + 1) + "}";
            default:
                return name();
        }
    }

    // Parts come in the order positional, *name, key=..., **name, which is an order call syntax
    // accepts. The separator is added only when s already holds something, so an empty list gives
    // "()" and a lone part has no leading comma.
    std::string args(int depth) {
        std::string s;
        int n = below(4);
        for (int i = 0; i < n; ++i) {
            s += (i ? ", " : "") + expr(depth + 1);
        }
        if (chance(20)) {
            s += std::string(s.empty() ? "" : ", ") + "*" + name();
        }
        if (chance(20)) {
            s += std::string(s.empty() ? "" : ", ") + "key=" + expr(depth + 1);
        }
        if (chance(15)) {
            s += std::string(s.empty() ? "" : ", ") + "**" + name();
        }
        return s;
    }

    // The optional second for iterates over the first loop's variable, so the inner clause depends
    // on the outer one. The result is a list, dict, set or generator comprehension, each with
    // equal odds.
    std::string comprehension(int depth) {
        std::string var = name();
        std::string clause = " for " + var + " in " + expr(depth + 1);
        if (chance(40)) {
            clause += " if " + expr(depth + 1);
        }
        if (chance(25)) {
            clause += " for " + name() + " in " + var;
        }
        switch (below(4)) {
            case 0:
                return "[" + expr(depth + 1) + clause + "]";
            case 1:
                // The key is a random expression and the value is the loop variable, as in "{a +
                // 1: x for x in y}".
                return "{" + expr(depth + 1) + ": " + var + clause + "}";
            case 2:
                return "{" + var + clause + "}";
            default:
                return "(" + var + clause + ")";
        }
    }

    // Above depth 2 only atoms come out. Statements ask for expr(0), expr(1) or expr(2), so even
    // expr(2) gets one operator level, and its operands, at depth 3, are atoms.
    std::string expr(int depth) {
        if (depth > 2) {
            return atom(depth);
        }
        switch (below(16)) {
            case 0:
                return expr(depth + 1) + " + " + expr(depth + 1);
            case 1:
                return expr(depth + 1) + " * " + expr(depth + 1) + " - " + expr(depth + 1);
            case 2:
                // A chained comparison: two operators over three operands.
                return expr(depth + 1) + " < " + expr(depth + 1) + " <= " + expr(depth + 1);
            case 3:
                return expr(depth + 1) + " and " + expr(depth + 1) + " or not " + expr(depth + 1);
            case 4:
                return "(" + expr(depth + 1) + " if " + expr(depth + 1) + " else " + expr(depth + 1) + ")";
            case 5:
                return name() + "(" + args(depth) + ")";
            case 6:
                return name() + "." + name() + "(" + args(depth) + ")";
            case 7:
                return name() + "[" + expr(depth + 1) + "]";
            case 8:
                return name() + "[" + expr(depth + 1) + ":" + (chance(50) ? expr(depth + 1) : "") + "]";
            case 9:
                return name() + "." + name();
            case 10:
                // The lambda always takes one named parameter and a *r catch-all.
                return "(lambda " + name() + ", *r: " + expr(depth + 1) + ")";
            case 11:
                return comprehension(depth);
            case 12:
                // Unary minus applied to a power whose exponent is a bitwise-inverted atom.
                return "-" + expr(depth + 1) + " ** ~" + atom(depth);
            case 13:
                return expr(depth + 1) + " not in " + expr(depth + 1);
            case 14:
                return "OrderedDict({" + expr(depth + 1) + ": " + expr(depth + 1) + "})";
            default:
                return atom(depth);
        }
    }

    // Cases 4 and 5 both give a plain name, so about a third of targets are simple. The rest cover
    // tuple unpacking, starred unpacking, subscript stores and attribute stores. atom(4) puts any
    // expression nested in the index past the depth limit.
    std::string target() {
        switch (below(6)) {
            case 0:
                return name() + ", " + name();
            case 1:
                return name() + ", *" + name();
            case 2:
                return name() + "[" + atom(4) + "]";
            case 3:
                return name() + "." + name();
            default:
                return name();
        }
    }

    // Statements in a block are one level deeper than their owner. statement() picks only the
    // eight simple kinds beyond depth 2, so compound statements nest at most three levels.
    void block(const ctx &c, int indent, int depth) {
        int n = 1 + below(3);
        for (int i = 0; i < n; ++i) {
            statement(c, indent, depth + 1);
        }
    }

    // Parameters are the first n entries of extra in list order, after an optional self. For
    // example, n = 3 gives "p, q=1, *rest" and n = 5 gives "p, q=1, *rest, k=2, **kw", so defaults
    // and starred parameters stay in a legal order.
    void function(const ctx &c, int indent, int depth, bool is_async) {
        std::string fname = "f" + std::to_string(below(5));
        // self is added only inside a class body, and then only 60% of the time. A method without
        // self is not treated as a method.
        std::string params = chance(60) && c.in_class ? "self" : "";
        std::vector<std::string> param_names;
        if (!params.empty()) {
            param_names.push_back("self");
        }
        static const char *extra[] = {"p", "q=1", "*rest", "k=2", "**kw"};
        int n = below(6);
        bool star = false;
        for (int i = 0; i < n; ++i) {
            std::string p = extra[i];
            if (p == "k=2" && !star) {
                p = "*, k=2";
                star = true;
            }
            if (p == "*rest") {
                star = true;
            }
            params += (params.empty() ? "" : ", ") + p;
        }
        line(indent, std::string(is_async ? "async " : "") + "def " + fname + "(" + params + "):");
        // A fresh context drops in_loop, so break and continue never cross the def boundary. It
        // also drops in_class, so nested defs get no self.
        ctx inner;
        inner.in_function = true;
        inner.in_async = is_async;
        // super() is allowed only in a def directly in a class that received self.
        inner.is_method = c.in_class && !param_names.empty();
        inner.enclosing_locals = c.enclosing_locals;
        std::string local = name();
        // Binding a local before the body guarantees the function has at least one name that
        // nested defs may declare nonlocal.
        line(indent + 1, local + " = " + expr(2));
        if (c.in_function) {
            inner.enclosing_locals.push_back(local);
        }
        // The body's enclosing_locals ends with this function's own local, so a nested def g in
        // the body may write nonlocal on it.
        ctx body = inner;
        body.enclosing_locals.push_back(local);
        block(body, indent + 1, depth);
        if (chance(40)) {
            // The optional return comes after the block, so it may follow a yield, which a Python
            // 3 generator allows.
            line(indent + 1, "return " + expr(2));
        }
    }

    void statement(const ctx &c, int indent, int depth) {
        // Beyond depth 2 only cases 0 to 7, the simple statements, are chosen. Otherwise every
        // kind can be picked, and 25 falls to the tuple swap.
        int choice = depth > 2 ? below(8) : below(26);
        switch (choice) {
            case 0:
                line(indent, target() + " = " + expr(1));
                break;
            case 1:
                line(indent, name() + " += " + expr(1));
                break;
            case 2:
                line(indent, expr(0));
                break;
            case 3:
                line(indent, name() + "[" + atom(4) + "] //= " + expr(1));
                break;
            case 4:
                // Chained assignment stores one value into two targets.
                line(indent, "a = b = " + expr(1));
                break;
            case 5:
                line(indent, "del " + name() + ", " + name() + "[0], " + name() + "." + name());
                break;
            case 6:
                line(indent, "assert " + expr(1) + (chance(50) ? ", 'message'" : ""));
                break;
            case 7:
                // The flow statement matches the context: break or continue in a loop, return in a
                // function, pass elsewhere.
                if (c.in_loop) {
                    line(indent, chance(50) ? "break" : "continue");
                } else if (c.in_function) {
                    line(indent, "return");
                } else {
                    line(indent, "pass");
                }
                break;
            case 8:
                line(indent, "if " + expr(1) + ":");
                block(c, indent + 1, depth);
                if (chance(40)) {
                    // The elif condition binds a name with an assignment expression.
                    line(indent, "elif (" + name() + " := " + expr(2) + "):");
                    block(c, indent + 1, depth);
                }
                if (chance(40)) {
                    line(indent, "else:");
                    block(c, indent + 1, depth);
                }
                break;
            case 9:
            // Only the loop body gets in_loop. The loop's else clause runs after the loop is done,
            // so it uses the outer context and may only break an outer loop.
            case 10: {
                ctx loop = c;
                loop.in_loop = true;
                if (choice == 9) {
                    line(indent, "while " + expr(1) + ":");
                } else if (chance(50)) {
                    line(indent,
                         "for " + name() + " in range(" + std::to_string(below(5)) + ", " + expr(2) +
                             (chance(50) ? ", -2" : "") + "):");
                } else {
                    line(indent, "for " + target() + " in " + expr(1) + ":");
                }
                block(loop, indent + 1, depth);
                if (chance(30)) {
                    line(indent, "else:");
                    block(c, indent + 1, depth);
                }
                break;
            }
            case 11:
            case 12:
                line(indent, "try:");
                block(c, indent + 1, depth);
                // Choice 11 always has handlers. Choice 12 has them half the time but always has a
                // finally, so a try never lacks both. else is added only after at least one
                // except, as the grammar requires.
                if (choice == 11 || chance(50)) {
                    int n = 1 + below(2);
                    for (int i = 0; i < n; ++i) {
                        line(indent, i == 0 && chance(50) ? "except E as e:" : "except (E, F):");
                        block(c, indent + 1, depth);
                    }
                    if (chance(30)) {
                        line(indent, "except:");
                        block(c, indent + 1, depth);
                    }
                    if (chance(30)) {
                        line(indent, "else:");
                        block(c, indent + 1, depth);
                    }
                }
                if (choice == 12) {
                    line(indent, "finally:");
                    block(c, indent + 1, depth);
                }
                break;
            case 13:
                // One or two context managers, with only the first bound by as.
                line(indent, "with " + expr(2) + " as " + name() + (chance(50) ? ", " + expr(2) : "") + ":");
                block(c, indent + 1, depth);
                break;
            case 14:
            case 15:
                function(c, indent, depth, choice == 15);
                break;
            case 16: {
                // Class names are C0 to C2, optionally with base B. Each class body gets an
                // attribute and one def.
                line(indent, "class C" + std::to_string(below(3)) + (chance(50) ? "(B)" : "") + ":");
                // A fresh class context turns the flow flags off but keeps enclosing_locals. A
                // method may reach past the class body to locals of functions around it.
                ctx cls;
                cls.in_class = true;
                cls.enclosing_locals = c.enclosing_locals;
                line(indent + 1, "attr = " + expr(2));
                // depth + 1 puts the method's body one level deeper than other defs at the same
                // place.
                function(cls, indent + 1, depth + 1, false);
                break;
            }
            case 17:
                // Argument-less super() is written only where is_method holds. Blocks nested in
                // the method inherit that flag through the copied context.
                if (c.is_method) {
                    line(indent, "super()." + name() + "(" + args(2) + ")");
                    line(indent, "v = super().attr");
                } else {
                    line(indent, "pass");
                }
                break;
            case 18:
                // Generators get yield or yield from. Async functions get await, and yield is
                // never chosen there. Outside functions a raise is written instead.
                if (c.in_function && !c.in_async) {
                    line(indent, chance(50) ? "yield " + expr(1) : "x = yield from " + expr(1));
                } else if (c.in_async) {
                    line(indent, std::string(chance(50) ? "x = " : "") + "await " + name() + "(" + args(2) + ")");
                } else {
                    line(indent, "raise " + expr(2) + (chance(50) ? " from " + name() : ""));
                }
                break;
            case 19:
                // nonlocal needs a name bound in an enclosing function, so it is used only when
                // one exists.
                if (!c.enclosing_locals.empty()) {
                    std::string n = c.enclosing_locals[below((int)c.enclosing_locals.size())];
                    line(indent, "def g():");
                    line(indent + 1, "nonlocal " + n);
                    line(indent + 1, n + " = " + expr(2));
                    line(indent + 1, "return lambda: " + n);
                } else if (c.in_function) {
                    // Declares one of g0 to g2 global, then assigns g0.
                    line(indent, "global g" + std::to_string(below(3)));
                    line(indent, "g0 = " + expr(2));
                } else {
                    line(indent, "pass");
                }
                break;
            case 20:
                // Either a dotted import with an alias or a parenthesised relative import of two
                // names. Only compilation runs, so the modules need not exist.
                line(indent,
                     chance(50) ? "import m.sub as " + name()
                                : "from ..pkg import (" + name() + ", q as " + name() + ")");
                break;
            case 21:
                if (c.in_async) {
                    ctx loop = c;
                    loop.in_loop = true;
                    line(indent, "async for " + name() + " in " + expr(2) + ":");
                    block(loop, indent + 1, depth);
                } else {
                    // The walrus target comes from name(), which never returns "_", so it never
                    // clashes with the comprehension's iteration variable.
                    line(indent, "x = [" + name() + " := 1 for _ in " + expr(2) + "]");
                }
                break;
            case 22:
                if (c.in_async) {
                    line(indent, "async with " + expr(2) + " as " + name() + ", " + expr(2) + ":");
                    block(c, indent + 1, depth);
                } else {
                    // An annotated assignment.
                    line(indent, "x: int = " + expr(1));
                }
                break;
            case 23:
                // A decorator with call arguments, followed by the def it decorates.
                line(indent, "@deco(" + args(2) + ")");
                function(c, indent, depth, false);
                break;
            case 24:
                // A comprehension as the only call argument. The generator form gives double
                // parentheses, as in "f((x for x in y))".
                line(indent, name() + "(" + comprehension(1) + ")");
                break;
            default:
                // Tuple assignment of four picked names.
                line(indent, name() + ", " + name() + " = " + name() + ", " + name());
                break;
        }
    }
};

// Every jump of every raw code lands on an instruction of its body, or just past its end.
bool jumps_land_on_instructions(const std::string &listing, std::string *bad) {
    // Finds each raw code's name from its header line, which holds both ": " and " bytes, ". The
    // name is the text before the first ": ".
    std::istringstream in(listing);
    std::string line;
    std::set<std::string> names;
    while (std::getline(in, line)) {
        size_t pos = line.find(": ");
        if (pos != std::string::npos && line.find(" bytes, ") != std::string::npos) {
            names.insert(line.substr(0, pos));
        }
    }
    // The valid destinations are every instruction offset plus the offset just past the last
    // instruction.
    for (const std::string &name : names) {
        std::vector<insn> code = instructions(listing, name);
        std::set<unsigned> starts;
        for (const insn &i : code) {
            starts.insert(i.offset);
        }
        if (!code.empty()) {
            // If each byte is printed as two characters plus a separator, (size + 1) / 3 is the
            // byte count. For example, "12 34 56" has 8 characters and gives 3.
            starts.insert(code.back().offset + (unsigned)(code.back().bytes.size() + 1) / 3);
        }
        for (const insn &i : code) {
            size_t arrow = i.text.find("-> ");
            // A jump's text holds "-> " followed by its decimal destination, and stoul reads the
            // leading digits. The first jump that misses reports its code name and instruction
            // text.
            if (arrow != std::string::npos && !starts.count((unsigned)std::stoul(i.text.substr(arrow + 3)))) {
                *bad = name + ": " + i.text;
                return false;
            }
        }
    }
    return true;
}

TEST(CompileRandomPrograms, CompileWithConsistentJumps) {
    // The fixed seed makes the 250 programs identical on every run, so the index in a failure
    // message identifies one program.
    program_writer writer(20240601);
    for (int i = 0; i < 250; ++i) {
        std::string src = writer.program();
        // Each program is compiled under both values passed to start_vm, and the listing must hold
        // up for each.
        for (uint8_t level : {0, 3}) {
            start_vm(512 * 1024, level);
            outcome out = compile(src);
            // The VM is stopped before the assertions, because a failing ASSERT returns from the
            // test and would otherwise skip stop_vm.
            stop_vm();
            ASSERT_TRUE(out.ok) << out << "\nprogram " << i << ":\n" << src;
            std::string bad;
            ASSERT_TRUE(jumps_land_on_instructions(out.listing, &bad)) << "program " << i << ":\n" << src << bad;
            // No instruction in the listing may be shown as INVALID.
            ASSERT_EQ(out.listing.find("INVALID"), std::string::npos) << src;
        }
    }
}

// Flow out of nested blocks, where the stack discipline is hardest to keep.
const char *const tricky_programs[] = {
    "def f(x):\n    for i in x:\n        try:\n            return g(1, 2, 3)\n        finally:\n            h(a, b, c, d)\n",
    "def f(x):\n    while x:\n        try:\n            continue\n        finally:\n            break\n",
    "for a in b:\n    with c as d, e:\n        try:\n            break\n        except E as err:\n            continue\n",
    "def f():\n    with a:\n        with b:\n            return [i for i in c]\n",
    "for i in range(n):\n    for j in range(i, 0, -1):\n        if j:\n            break\n    else:\n        continue\n    break\n",
    "async def f():\n    for x in y:\n        async with a as b, c:\n            async for d in e:\n                if d:\n                    break\n                return d\n            else:\n                continue\n",
    "def f():\n    try:\n        try:\n            return 1\n        finally:\n            return 2\n    finally:\n        x = [y for y in z]\n",
    "while 1:\n    try:\n        pass\n    except:\n        try:\n            break\n        finally:\n            continue\n",
    "def f():\n    for x in y:\n        try:\n            yield x\n        except E as e:\n            return e\n        else:\n            break\n        finally:\n            del x\n",
};

// Each fixed program is compiled in a fresh VM. The check runs before stop_vm, and afterwards only
// rc's null test is used, so no raw code is read once the VM stops. EXPECT lets the remaining
// programs run after one fails.
TEST(CompileRandomPrograms, StackFitsTheFrameInNestedFlow) {
    for (const char *src : tricky_programs) {
        start_vm(512 * 1024);
        qk_raw_code_t *rc = compile_raw(src);
        std::string problem;
        bool holds = rc != nullptr && stack_discipline_holds(rc, &problem);
        stop_vm();
        ASSERT_NE(rc, nullptr) << src;
        EXPECT_TRUE(holds) << problem << "\n" << src;
    }
}

// The value stack of every path (handlers entered by exceptions, returns and jumps included) stays
// within n_state beside the locals.
TEST(CompileRandomPrograms, StackFitsTheFrame) {
    // Uses a different seed and four times as many programs as the jump test, each checked for
    // stack discipline with start_vm given only its first argument.
    program_writer writer(7);
    for (int i = 0; i < 1000; ++i) {
        std::string src = writer.program();
        start_vm(512 * 1024);
        qk_raw_code_t *rc = compile_raw(src);
        std::string problem;
        // The && short-circuits, so a failed compile never reaches the checker and is reported by
        // the ASSERT_NE below instead.
        bool holds = rc != nullptr && stack_discipline_holds(rc, &problem);
        stop_vm();
        ASSERT_NE(rc, nullptr) << src;
        ASSERT_TRUE(holds) << problem << "\nprogram " << i << ":\n" << src;
    }
}

} // namespace
} // namespace compile_test
