import sys


def main(n):
    total = 0
    i = 0
    while i < n:
        total = (total + i * 3) % 1000003
        i += 1
    return total


print(main(int(sys.argv[1])))
