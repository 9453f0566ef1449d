#!/usr/bin/env python3
"""Writes bigint_cases.txt: reference results of big-integer operations computed with Python's
integers. One case per line: an operation name and hexadecimal operands and results (a leading
'-' for negative values). Run again only to change the cases; the output is committed."""
import math
import random
import sys

if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
    print(__doc__.strip())
    sys.exit(0)

rnd = random.Random(20261217)
B = 1 << 32


def hx(v):
    return ('-' if v < 0 else '') + format(abs(v), 'x')


def tdiv(a, b):
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - b * q


def words(n):
    v = 0
    for _ in range(n):
        w = rnd.choice([0, 1, 0xFFFFFFFF, 0x80000000, rnd.getrandbits(32), rnd.getrandbits(32)])
        v = (v << 32) | w
    if v == 0:
        v = 1
    return v


def needs_add_back(u, v):
    """True when the trial digit of some step of the word-wise long division is one too large."""
    u, v = abs(u), abs(v)
    n = (v.bit_length() + 31) // 32
    m = (u.bit_length() + 31) // 32
    if n < 2 or m < n:
        return False
    d = B // ((v >> (32 * (n - 1))) + 1)
    un, vn = u * d, v * d
    s1 = (vn >> (32 * (n - 1))) & 0xFFFFFFFF
    s2 = (vn >> (32 * (n - 2))) & 0xFFFFFFFF
    for j in range(m - n + 1):
        top = m - j
        win = (un >> (32 * (top - n))) & ((1 << (32 * (n + 1))) - 1)
        u0 = (win >> (32 * n)) & 0xFFFFFFFF
        u1 = (win >> (32 * (n - 1))) & 0xFFFFFFFF
        u2 = (win >> (32 * (n - 2))) & 0xFFFFFFFF
        if u0 >= s1:
            q = 0xFFFFFFFF
        else:
            q, r = divmod(u0 * B + u1, s1)
            if q * s2 > r * B + u2:
                q -= 1
        true_q = win // vn
        if q > true_q:
            return True
        win -= true_q * vn
        un = (un & ~(((1 << (32 * (n + 1))) - 1) << (32 * (top - n)))) | (win << (32 * (top - n)))
    return False


cases = []
# Products and quotients of mixed lengths and signs.
for la, lb in [(1, 1), (2, 1), (2, 2), (3, 2), (4, 3), (5, 2), (6, 6), (9, 4), (12, 9), (3, 10)]:
    a = words(la) * rnd.choice([1, -1])
    b = words(lb) * rnd.choice([1, -1])
    cases.append(('mul', a, b, a * b))
    q, r = tdiv(a, b)
    cases.append(('divmod', a, b, q, r))
# Divisions that need the corrective add-back step.
found = 0
while found < 4:
    n = rnd.choice([2, 3, 4, 10])
    v = (words(1) | 0x80000000) << (32 * (n - 1)) | rnd.getrandbits(32 * (n - 1))
    q = rnd.getrandbits(64)
    u = v * q + rnd.getrandbits(32 * n) % v
    if needs_add_back(u, v):
        cases.append(('divmod', u, v, *tdiv(u, v)))
        found += 1
# Greatest common divisors.
for la, lb, lc in [(1, 1, 1), (2, 2, 1), (3, 2, 2), (4, 4, 3), (6, 5, 4)]:
    a, b, c = words(la), words(lb), words(lc)
    cases.append(('gcd', a * c, -b * c, math.gcd(a * c, b * c)))
# Square roots.
for n in [2, 3, 4, 7]:
    a = words(n)
    cases.append(('sqrt', a, math.isqrt(a)))
cases.append(('sqrt', (1 << 128) - 1, math.isqrt((1 << 128) - 1)))
# Shifts of magnitudes (the sign is kept).
for la, s in [(1, 1), (2, 33), (3, 64), (4, 95), (1, 200)]:
    a = -words(la)
    cases.append(('shl', a, s, -(abs(a) << s)))
    cases.append(('shr', a, s, -(abs(a) >> s)))
# Decimal text.
for n in [1, 3, 8]:
    a = -words(n)
    cases.append(('dec', a, str(a)))

with open('bigint_cases.txt', 'w') as f:
    f.write('# op operands... results..., hexadecimal; written by make_bigint_cases.py\n')
    for c in cases:
        f.write(' '.join([c[0]] + [x if isinstance(x, str) else hx(x) for x in c[1:]]) + '\n')
