import sys


def main(n):
    a = []
    x = 12345
    for _ in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        a.append(x)
    b = sorted(a)
    return b[0] + b[n // 2] + b[n - 1]


print(main(int(sys.argv[1])))
