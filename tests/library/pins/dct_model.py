#!/usr/bin/env python3
"""A model of the encoder's 16-bit forward DCT, written apart from the C++.

It produces the expected coefficient vectors of the EncoderDct test
(tests/library/encoder_transform_test.cpp):

    tests/library/pins/dct_model.py            print the three vectors as C++
    tests/library/pins/dct_model.py --check    compare them with the test's

The model shares no table with the C++ code. The pre-addition pairs come
from their rule (q = (2r + 1)(2j + 1) mod 32, the column pair p with
2p + 1 = +-q mod 16, the difference negated for 9 <= q <= 23), the eight
kernels are B. G. Lee's 8-point DCT in the fixed-point steps below, and the
post-addition, the part that is easiest to get wrong, is not copied at all:
for each coefficient it solves, in floating point, which +-1 combination of
the 64 kernel outputs (taken as exact linear forms of the samples) equals
the exact 2-D DCT sum, and then adds those kernel outputs with 16-bit
wrap-around. Results of the first row and column are multiplied by sqrt(2)
as (sum * 23171 + 8192) >> 14.

    tests/library/pins/dct_model.py --bounds   check the input bounds that
        the vector forms' short products rely on

With --bounds the same steps run on affine forms: each value a linear form
in the 64 samples plus an interval for the rounding of the products before
it, so that its largest magnitude over samples in -128..127 is exact up to
that interval. The plain high-multiply product with shift s is exact below
2^(s-2), the rounding one (pmulhrsw) below 2^s.
"""
import math
import re
import sys
from pathlib import Path


class Affine:
    """A linear form in the 64 samples plus a rounding interval [lo, hi]."""

    def __init__(self, coefficients, lo=0.0, hi=0.0):
        self.c, self.lo, self.hi = coefficients, lo, hi

    def __add__(self, other):
        if other == 0:
            return self
        return Affine([a + b for a, b in zip(self.c, other.c)], self.lo + other.lo, self.hi + other.hi)

    __radd__ = __add__

    def __neg__(self):
        return Affine([-a for a in self.c], -self.hi, -self.lo)

    def __sub__(self, other):
        return self + (-other)

    def __mul__(self, w):
        return self if w == 1 else -self if w == -1 else 0

    __rmul__ = __mul__

    def magnitude(self):
        """The largest |value| over samples in -128..127."""
        top = sum(max(127 * a, -128 * a) for a in self.c) + self.hi
        bottom = sum(min(127 * a, -128 * a) for a in self.c) + self.lo
        return max(top, -bottom)


# Largest input magnitude of each product (k, s), and of any value the
# kernels truncate to 16 bits, filled in by affine runs.
PRODUCT_INPUTS = {}
LARGEST_INT16 = [0.0]


def int16(x):
    if isinstance(x, Affine):
        LARGEST_INT16[0] = max(LARGEST_INT16[0], x.magnitude())
        return x  # check_bounds requires that no value reaches 2^15
    x &= 0xFFFF
    return x - 0x10000 if x >= 0x8000 else x


def product(a, k, s):
    """(a * k + 2^(s-1)) >> s in 32 bits, truncated to 16 bits."""
    if isinstance(a, Affine):
        PRODUCT_INPUTS[(k, s)] = max(PRODUCT_INPUTS.get((k, s), 0), a.magnitude())
        f = k / (1 << s)  # rounding to the nearest moves the result by at most 1/2
        return Affine([c * f for c in a.c], a.lo * f - 0.5, a.hi * f + 0.5)
    return int16((a * k + (1 << (s - 1))) >> s)


def lee_dct8(x):
    """One 8-point DCT-II, y_k ~ sum x_n cos((2n + 1) k pi / 16)."""
    a0, a1, a2, a3 = (int16(x[0] + x[7]), int16(x[1] + x[6]),
                      int16(x[2] + x[5]), int16(x[3] + x[4]))
    t0, t1 = int16(a0 + a3), int16(a1 + a2)
    t2 = product(int16(a0 - a3), 17734, 15)
    t3 = product(int16(a1 - a2), 21407, 14)
    d07 = product(int16(x[0] - x[7]), 16705, 15)
    d34 = product(int16(x[3] - x[4]), 20995, 13)
    d25 = product(int16(x[2] - x[5]), 29490, 15)
    d16 = product(int16(x[1] - x[6]), 19705, 15)
    e0, e1 = int16(d07 + d34), int16(d25 + d16)
    f0 = product(int16(d07 - d34), 17734, 15)
    f1 = product(int16(d16 - d25), 21407, 14)
    y = [0] * 8
    y[0] = int16(t0 + t1)
    y[4] = product(int16(t0 - t1), 23171, 15)
    y[6] = product(int16(t2 - t3), 23171, 15)
    y[2] = int16(y[6] + t2 + t3)
    y[7] = product(int16(f0 - f1), 23171, 15)
    g = product(int16(e0 - e1), 23171, 15)
    y[5] = int16(g + y[7])
    w = int16(y[7] + f0 + f1)
    y[3] = int16(w + g)
    y[1] = int16(w + e0 + e1)
    return y


def column_pair(r, j):
    """(p, negate): kernel inputs r of K(2j) and K(2j + 1) use columns p, 7 - p."""
    q = ((2 * r + 1) * (2 * j + 1)) % 32
    for p in range(4):
        if (2 * p + 1 - q) % 16 == 0 or (2 * p + 1 + q) % 16 == 0:
            return p, 9 <= q <= 23
    raise AssertionError("no column pair")


def kernel_inputs(x):
    """The pre-addition: x[r][c] (any numbers) to the inputs of K0..K7."""
    inputs = [[0] * 8 for _ in range(8)]
    for j in range(4):
        for r in range(8):
            p, negate = column_pair(r, j)
            left, right = x[r][p], x[r][7 - p]
            inputs[2 * j][r] = left + right
            inputs[2 * j + 1][r] = (right - left) if negate else (left - right)
    return inputs


def zigzag():
    """(v, u) of each zigzag position: odd diagonals run down, even ones up."""
    order = []
    for s in range(15):
        rows = range(max(0, s - 7), min(s, 7) + 1)
        for v in (rows if s % 2 else reversed(rows)):
            order.append((v, s - v))
    return order


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting; matrix is n x n."""
    n = len(rhs)
    m = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        if abs(m[pivot][col]) < 1e-9:
            raise AssertionError("the kernel outputs do not span the transform")
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(n):
            if r != col and m[r][col] != 0:
                f = m[r][col] / m[col][col]
                m[r] = [a - f * b for a, b in zip(m[r], m[col])]
    return [m[i][n] / m[i][i] for i in range(n)]


def post_addition():
    """For each zigzag position, the +-1 weights of the 64 kernel outputs."""
    # Kernel output (c, i) as a linear form of the 64 samples.
    forms = []
    for c in range(8):
        for i in range(8):
            form = [0.0] * 64
            for n in range(64):
                unit = [[1.0 if 8 * r + col == n else 0.0 for col in range(8)] for r in range(8)]
                inputs = kernel_inputs(unit)[c]
                form[n] = sum(inputs[t] * math.cos((2 * t + 1) * i * math.pi / 16) for t in range(8))
            forms.append(form)
    matrix = [[forms[k][n] for k in range(64)] for n in range(64)]  # columns: kernel outputs
    weights = []
    for v, u in zigzag():
        scale = 2.0 if u and v else 1.0
        target = [scale * math.cos((2 * (n // 8) + 1) * v * math.pi / 16) *
                  math.cos((2 * (n % 8) + 1) * u * math.pi / 16) for n in range(64)]
        w = solve(matrix, target)
        rounded = [round(a) for a in w]
        if any(abs(a - b) > 1e-6 for a, b in zip(w, rounded)) or any(abs(a) > 1 for a in rounded):
            raise AssertionError(f"no +-1 combination for ({v}, {u})")
        weights.append(rounded)
    return weights


def fdct(block, weights):
    """64 samples, natural row order, to 64 coefficients in zigzag order."""
    x = [block[8 * r:8 * r + 8] for r in range(8)]
    inputs = [[int16(a) for a in row] for row in kernel_inputs(x)]
    outputs = [y for c in range(8) for y in lee_dct8(inputs[c])]
    result = []
    for (v, u), w in zip(zigzag(), weights):
        total = int16(sum(a * b for a, b in zip(w, outputs)))
        result.append(total if (u == 0) == (v == 0) else product(total, 23171, 14))
    return result


# The test's blocks, sample(r, c) for row r and column c.
BLOCKS = {
    "kDctOfA": lambda r, c: (r * 37 + c * 91 + r * c * 13) % 256 - 128,
    "kDctOfCheckerboard": lambda r, c: 127 if (r + c) % 2 else -128,
    "kDctOfRamp": lambda r, c: r * 16 - c * 9,
}


def model_vectors():
    weights = post_addition()
    return {name: fdct([f(i // 8, i % 8) for i in range(64)], weights) for name, f in BLOCKS.items()}


def test_vectors(path):
    text = Path(path).read_text()
    found = {}
    for name in BLOCKS:
        m = re.search(r"const int16_t " + name + r"\[64\] = \{([^}]*)\};", text)
        if not m:
            raise SystemExit(f"{name} not found in {path}")
        found[name] = [int(v) for v in m.group(1).replace("\n", " ").split(",") if v.strip()]
    return found


def check_bounds():
    """The inputs of the kernels' products and of the sqrt(2) products."""
    samples = [Affine([1.0 if i == n else 0.0 for i in range(64)]) for n in range(64)]
    x = [samples[8 * r:8 * r + 8] for r in range(8)]
    outputs = [y for c in range(8) for y in lee_dct8(kernel_inputs(x)[c])]
    kernels = dict(PRODUCT_INPUTS)
    largest_sum, largest_sqrt2 = 0.0, 0.0
    for (v, u), w in zip(zigzag(), post_addition()):
        m = sum(a * b for a, b in zip(w, outputs)).magnitude()
        largest_sum = max(largest_sum, m)
        if (u == 0) != (v == 0):
            largest_sqrt2 = max(largest_sqrt2, m)
    ok = True
    for (k, s), m in sorted(kernels.items()):
        fits = m < 2 ** (s - 2)
        ok &= fits
        print(f"product {k} >> {s}: inputs up to {m:.1f}, short form exact below {2 ** (s - 2)}: {'yes' if fits else 'NO'}")
    fits = largest_sqrt2 < 2 ** 14
    ok &= fits and largest_sum < 2 ** 15 and LARGEST_INT16[0] < 2 ** 15
    print(f"sqrt(2) product: sums up to {largest_sqrt2:.1f}, rounding short form exact below {2 ** 14}: "
          f"{'yes' if fits else 'NO'}; any post-addition sum up to {largest_sum:.1f}, "
          f"any kernel value up to {LARGEST_INT16[0]:.1f} (no 16-bit wrap below 32768)")
    return 0 if ok else 1


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--bounds":
        return check_bounds()
    vectors = model_vectors()
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        path = sys.argv[2] if len(sys.argv) > 2 else Path(__file__).parent.parent / "encoder_transform_test.cpp"
        pinned = test_vectors(path)
        bad = [name for name in BLOCKS if pinned[name] != vectors[name]]
        for name in bad:
            print(f"{name}: the test has {pinned[name]}\n{' ' * len(name)}  the model gives {vectors[name]}")
        print("DCT vectors: " + ("differ" if bad else "the test's three vectors equal the model's"))
        return 1 if bad else 0
    for name, values in vectors.items():
        print(f"const int16_t {name}[64] = {{{', '.join(str(v) for v in values)}}};")
    return 0


if __name__ == "__main__":
    sys.exit(main())
