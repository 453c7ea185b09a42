import sys


def mix(a, b, c):
    return a + b - c


def main(n):
    total = 0
    i = 0
    while i < n:
        total = mix(total, i, 7) % 1000003
        i += 1
    return total


print(main(int(sys.argv[1])))
