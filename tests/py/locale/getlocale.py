# locale.getlocale(): the language tag of the build's messages and the text encoding.
import locale

loc = locale.getlocale()
print(type(loc).__name__, len(loc), loc)
lang, enc = loc
print(lang, enc, locale.getlocale() == loc)
try:
    locale.getlocale(1, 2)
except TypeError:
    print("TypeError")
