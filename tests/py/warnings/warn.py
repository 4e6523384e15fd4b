# warnings.warn: the printed form, categories (the board has Warning and FutureWarning), Warning
# instances, and the filter actions.
import warnings


class MyWarning(Warning):
    pass


warnings.warn("plain")
warnings.warn("with a category", FutureWarning)
warnings.warn("keyword category", category=FutureWarning)
warnings.warn(MyWarning("an instance"))
warnings.warn("stack level", Warning, 2)
warnings.warn(12345)
# A shown warning is shown again each time.
for i in range(2):
    warnings.warn("repeated")

warnings.simplefilter("ignore")
warnings.warn("not shown")
warnings.simplefilter("error")
for w in (lambda: warnings.warn("raised"), lambda: warnings.warn("raised", MyWarning), lambda: warnings.warn(MyWarning("inst"))):
    try:
        w()
    except Warning as e:
        print("raised", type(e).__name__, e)
warnings.resetwarnings()
warnings.warn("shown again")
warnings.simplefilter("always")
warnings.warn("always")

for call in (lambda: warnings.warn("x", int), lambda: warnings.warn("x", ValueError), lambda: warnings.warn()):
    try:
        call()
    except TypeError:
        print("TypeError")
try:
    warnings.simplefilter("sometimes")
except ValueError:
    print("ValueError")
