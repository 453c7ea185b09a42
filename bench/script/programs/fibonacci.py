import sys


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def main(n):
    total = 0
    for _ in range(n):
        total += fib(20)
    return total


print(main(int(sys.argv[1])))
