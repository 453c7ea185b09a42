import sys


def depth(n):
    if n == 0:
        return 0
    return 1 + depth(n - 1)


def main(n):
    total = 0
    for _ in range(8):
        total += depth(n)
    return total


sys.setrecursionlimit(100000)
print(main(int(sys.argv[1])))
