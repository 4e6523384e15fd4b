# Word and bigram frequencies over a generated text: dict counting, str.split, sorting the results.
SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "de", "pa", "qu", "zi"]

def make_text(n_words, seed):
    x = seed
    words = []
    for _ in range(n_words):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        k = 1 + (x >> 8) % 3
        w = ""
        y = x
        for _ in range(k):
            w += SYLLABLES[y % 12]
            y //= 12
        words.append(w)
    return " ".join(words)

def count(text):
    words = text.split()
    freq = {}
    for w in words:
        freq[w] = freq.get(w, 0) + 1
    pairs = {}
    prev = None
    for w in words:
        if prev is not None:
            key = (prev, w)
            if key in pairs:
                pairs[key] += 1
            else:
                pairs[key] = 1
        prev = w
    return freq, pairs

text = make_text(700000, 7)
freq, pairs = count(text)
top = sorted(freq.items(), key=lambda kv: (-kv[1], kv[0]))[:8]
print(len(freq), len(pairs))
for w, c in top:
    print(w, c)
top2 = sorted(pairs.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
for (a, b), c in top2:
    print(a, b, c)
