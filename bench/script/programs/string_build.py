import sys


def main(n):
    s = ""
    i = 0
    while i < n:
        s += "ab"
        i += 1
    return len(s)


print(main(int(sys.argv[1])))
