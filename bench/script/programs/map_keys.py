import sys


def main(n):
    m = {}
    i = 0
    while i < n:
        m["k" + str(i)] = i
        i += 1
    total = 0
    i = 0
    while i < n:
        total += m["k" + str(i)]
        i += 1
    i = 0
    while i < n:
        del m["k" + str(i)]
        i += 2
    return total + len(m)


print(main(int(sys.argv[1])))
