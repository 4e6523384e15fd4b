# Global names and built-ins looked up through the map cache.
LIMIT = 7919
SCALE = 31


def mix(a, b):
    return (a * SCALE + b) % LIMIT


x = 1
for i in range(1500000):
    x = mix(x, i)
print(x, len([x]))
