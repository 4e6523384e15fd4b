# Calendar time: localtime and mktime on seconds since 1970 (from the year 2000), struct_time.
import time

# Dates around leap days, month ends, centuries and weekdays (0 is Monday).
for secs in (946684800, 951782399, 951782400, 951868800, 978307200, 1078099200, 1700000000, 4102444800, 4107542400, 2 ** 32):
    t = time.localtime(secs)
    print(secs, tuple(t), time.mktime(t) == secs)
print(time.localtime(946684864.0), time.localtime(True + 946684799))
for bad in (946684799, 0, -1, 946684799.0):
    try:
        time.localtime(bad)
    except OverflowError as e:
        print("OverflowError", e)
try:
    time.localtime("x")
except TypeError as e:
    print("TypeError", e)

# mktime carries fields out of their range into the next larger one and ignores the last three.
for t in ((2000, 1, 1, 0, 0, 0, 0, 0, -1), (2024, 13, 1, 0, 0, 0, 0, 0, 0), (2024, 3, 0, 25, 61, 61, 0, 0, 0), (2023, 2, 29, 0, 0, 0, 6, 99, 1), [2001, 1, 1, 0, 0, -1, 0, 0, 0]):
    print(t, time.mktime(t), tuple(time.localtime(time.mktime(t)))[:6])
try:
    time.mktime((1999, 12, 31, 0, 0, 0, 0, 0, -1))
except OverflowError as e:
    print("OverflowError", e)
for bad in ((2000, 1, 1), "123456789", 5):
    try:
        time.mktime(bad)
    except TypeError as e:
        print("TypeError", e)

# struct_time: a named tuple of nine fields.
st = time.struct_time((2001, 2, 3, 4, 5, 6, 5, 34, 0))
print(st)
print(st.tm_year, st.tm_mon, st.tm_mday, st.tm_hour, st.tm_min, st.tm_sec, st.tm_wday, st.tm_yday, st.tm_isdst)
print(st[0], st[-1], st[1:3], len(st), tuple(st) == (2001, 2, 3, 4, 5, 6, 5, 34, 0), st == time.struct_time(list(st)), isinstance(st, tuple))
for bad in ((1, 2), list(range(10))):
    try:
        time.struct_time(bad)
    except ValueError as e:
        print("ValueError", e)
for call in (lambda: time.struct_time(), lambda: time.struct_time(5), lambda: time.struct_time((1,) * 9, 1)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)
try:
    st.tm_year = 5
except AttributeError as e:
    print("AttributeError", e)
