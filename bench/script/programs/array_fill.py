import sys


def main(n):
    a = []
    i = 0
    while i < n:
        a.append(i)
        i += 1
    total = 0
    i = 0
    while i < n:
        total += a[i]
        i += 1
    return total


print(main(int(sys.argv[1])))
