# Nested handlers, finally ordering, and control flow leaving try/except/finally blocks.


def nested(kind):
    try:
        try:
            print(" inner try")
            if kind == "value":
                raise ValueError("v")
            if kind == "key":
                raise KeyError("k")
        except ValueError:
            print(" inner except ValueError")
        finally:
            print(" inner finally")
        print(" after inner")
    except KeyError:
        print(" outer except KeyError")
    finally:
        print(" outer finally")


for kind in ("none", "value", "key"):
    print(kind)
    nested(kind)


def reraise_reaches_next_handler():
    # After the inner handler ran, raising again reaches the next outer handler.
    try:
        try:
            raise ValueError("first")
        except ValueError as e:
            print("inner caught", e)
            raise
    except ValueError as e:
        print("outer caught", e)
    try:
        raise TypeError("second")
    except TypeError as e:
        print("caught again", e)


reraise_reaches_next_handler()


def return_in_finally():
    try:
        return "from try"
    finally:
        print("finally runs before the return")


def return_overridden():
    try:
        return "from try"
    finally:
        return "from finally"


def finally_swallows_exception():
    try:
        raise ValueError("lost")
    finally:
        return "finally wins"


print(return_in_finally())
print(return_overridden())
print(finally_swallows_exception())


def loop_control():
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            print("body", i)
        finally:
            print("finally", i)
    print("loop done")


loop_control()


def break_through_two_finally_blocks():
    for i in range(3):
        try:
            try:
                print("body", i)
                break
            finally:
                print("inner finally")
        finally:
            print("outer finally")
    print("after loop")


break_through_two_finally_blocks()


def continue_through_finally_in_while():
    n = 0
    while n < 3:
        n += 1
        try:
            if n == 2:
                continue
            print("while body", n)
        finally:
            print("while finally", n)


continue_through_finally_in_while()


def return_through_nested_finally():
    try:
        try:
            return "value"
        finally:
            print("inner finally")
    finally:
        print("outer finally")


print(return_through_nested_finally())


def return_inside_for_in_try():
    # The for iterator lies between the finally block and the return value.
    try:
        for x in range(10):
            for y in range(10):
                if x == 2 and y == 3:
                    return x, y
    finally:
        print("finally after loop return")


print(return_inside_for_in_try())


def break_from_finally_cancels_exception():
    for i in range(3):
        try:
            raise ValueError("dropped")
        finally:
            print("break in finally")
            break
    print("no exception escaped")


break_from_finally_cancels_exception()


def return_from_finally_during_break():
    for i in range(3):
        try:
            break
        finally:
            return "finally return wins over break"


print(return_from_finally_during_break())


def exception_in_finally_replaces():
    try:
        try:
            raise ValueError("original")
        finally:
            raise TypeError("from finally")
    except Exception as e:
        print(type(e).__name__, e, "context:", repr(e.__context__))


exception_in_finally_replaces()


def except_tuple_and_order():
    for exc in (ValueError("a"), KeyError("b"), IndexError("c"), ZeroDivisionError("d")):
        try:
            raise exc
        except (KeyError, ValueError) as e:
            print("tuple", type(e).__name__)
        except LookupError as e:
            print("base class", type(e).__name__)
        except Exception as e:
            print("fallback", type(e).__name__)


except_tuple_and_order()


def handler_name_is_unbound_after():
    try:
        raise ValueError("x")
    except ValueError as e:
        pass
    try:
        e
    except NameError:
        print("NameError after handler")


handler_name_is_unbound_after()


def raise_class_instantiates():
    try:
        raise IndexError
    except IndexError as e:
        print("raised class gives instance:", repr(e), e.args)


raise_class_instantiates()


def unmatched_handler_propagates():
    try:
        try:
            raise KeyError("x")
        except ValueError:
            print("not here")
        print("not here either")
    except KeyError as e:
        print("propagated past unmatched handler", repr(e))


unmatched_handler_propagates()


def deep_unwind(n):
    if n == 0:
        raise ValueError("deep")
    try:
        deep_unwind(n - 1)
    finally:
        print("unwinding", n)


try:
    deep_unwind(3)
except ValueError as e:
    print("caught", e)
